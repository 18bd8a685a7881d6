// Tells a sign-in failure caused by a missing network from one the server gave.

const NOT_OFFLINE = ['flow timeout', 'sign-in cancelled', 'access_denied', 'user_cancelled_login', 'keychain error'];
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
const SERVER_STATUS = /(userinfo|http|status|response)\D{0,3}[45]\d\d/;

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null) {
    const record = error as Record<string, unknown>;
    if (typeof record.message === 'string') return record.message;
    const [first] = Object.entries(record);
    if (first) return `${first[0]}: ${typeof first[1] === 'string' ? first[1] : JSON.stringify(first[1])}`;
  }
  return String(error);
}

export function isOfflineAuthError(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  if (NOT_OFFLINE.some((marker) => text.includes(marker))) return false;
  if (SERVER_STATUS.test(text)) return false;
  return OFFLINE.some((marker) => text.includes(marker));
}
