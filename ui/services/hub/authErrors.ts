// Texts of sign-in failures and their eight kinds, each with its message key;
// and the secret store's two refusals, which any save of a secret may meet.

export type AuthErrorKind = 'offline' | 'cancelled' | 'server' | 'invalidCredentials' | 'sessionExpired' | 'flowTimeout' | 'storage' | 'unknown';

const CANCELLED = ['sign-in cancelled', 'access_denied', 'user_cancelled_login'];
const OFFLINE = [
  'error sending request',
  'failed to fetch',
  'load failed',
  'networkerror when attempting to fetch',
  'the internet connection appears to be offline',
  'dns error',
  'timed out',
  'connection refused',
  'connection reset',
  'connect error',
  'network is unreachable',
  'no route to host',
  'could not connect',
  'econnrefused',
  'econnreset',
  'enotfound',
  'etimedout',
  'offline',
];
const INVALID_CREDENTIALS = ['неверный логин или пароль', 'неверный пароль', 'invalid password', 'incorrect password', 'invalid credentials', 'failed to authenticate'];
const SESSION_EXPIRED = ['token refresh failed', 'not authenticated', 'session expired', 'invalid_grant'];
const HTTP_STATUS = /(?:userinfo|http|status|response)\D{0,3}([45]\d\d)\b/i;

/** The text of any error value. */
export function errorText(error: unknown): string {
  if (error === null || error === undefined) return '';
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object') {
    const record = error as Record<string, unknown>;
    if (typeof record.message === 'string') return record.message;
    const [first] = Object.entries(record);
    if (first) return `${first[0]}: ${typeof first[1] === 'string' ? first[1] : JSON.stringify(first[1])}`;
  }
  return String(error);
}

const containsAny = (text: string, markers: string[]) => markers.some((marker) => text.includes(marker));

export function classifyAuthError(error: unknown): AuthErrorKind {
  const text = errorText(error).toLowerCase();
  if (text === '') return 'unknown';
  if (text.includes('flow timeout')) return 'flowTimeout';
  if (containsAny(text, CANCELLED)) return 'cancelled';
  if (text.includes('keychain error')) return 'storage';
  const status = HTTP_STATUS.exec(text);
  if (status) return status[1] === '401' || status[1] === '403' ? 'sessionExpired' : 'server';
  if (containsAny(text, OFFLINE)) return 'offline';
  if (containsAny(text, INVALID_CREDENTIALS)) return 'invalidCredentials';
  if (containsAny(text, SESSION_EXPIRED)) return 'sessionExpired';
  return 'unknown';
}

export const isOfflineError = (error: unknown): boolean => classifyAuthError(error) === 'offline';

/**
 * Why the backend refused to read or save a secret: no keyring answers, or
 * the keyring cannot open the stored file (it was reset, or is another one).
 * Known by the secret store's reason texts, which every such error carries.
 */
export type SecretRefusal = 'keyringMissing' | 'unreadable';

const SECRET_REFUSALS: ReadonlyArray<readonly [string, SecretRefusal]> = [
  ['the keyring is not running or not reachable', 'keyringMissing'],
  ['this keyring cannot open the stored file', 'unreadable'],
];

export function secretRefusalOf(error: unknown): SecretRefusal | null {
  const text = errorText(error);
  return SECRET_REFUSALS.find(([reason]) => text.includes(reason))?.[1] ?? null;
}

export const secretRefusalKey = (refusal: SecretRefusal): string => `secretFiles.refused.${refusal}`;

/** The message key of a sign-in failure; a refused save of the tokens says why. */
export function authErrorKey(error: unknown): string {
  const refusal = secretRefusalOf(error);
  return refusal ? secretRefusalKey(refusal) : `auth.errors.${classifyAuthError(error)}`;
}
