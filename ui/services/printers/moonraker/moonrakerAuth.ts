// Moonraker's access endpoints: which credentials a printer wants, account
// login, token refresh and one-shot tokens. Each request gives up after 5 s;
// a failure or a non-2xx answer counts as no answer.
import { logger } from '../../../framework/logger';
import { readJson } from '../../hub/boundedBody';
import type { PrinterCredentials } from '../credentials/store';

const AUTH_TIMEOUT_MS = 5000;

export interface AuthKind {
  kind: 'account' | 'apiKey';
  source: string;
}
export interface AccountSession {
  token: string;
  refreshToken: string;
}
export type DefaultCredential = PrinterCredentials;

/** Default credentials per printer model; no model has any. */
export const MODEL_DEFAULT_CREDENTIALS: { modelKey: string; defaults: DefaultCredential[] }[] = [];

async function result(url: string, init: RequestInit = {}): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), AUTH_TIMEOUT_MS);
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    if (!response.ok) return undefined;
    const body: unknown = await readJson(response);
    return typeof body === 'object' && body !== null ? (body as { result?: unknown }).result : undefined;
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

const postJson = (body: unknown): RequestInit => ({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const field = (value: unknown, key: string): unknown => (typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined);

export async function probeAuthKind(baseUrl: string): Promise<AuthKind> {
  const info = await result(`${baseUrl}/access/info`, { headers: { Accept: 'application/json' } });
  const required = field(info, 'login_required');
  if (typeof required === 'boolean') {
    const source = field(info, 'default_source');
    return { kind: required ? 'account' : 'apiKey', source: typeof source === 'string' ? source : 'moonraker' };
  }
  logger.info(`[moonraker-auth] ${baseUrl}: /access/info не ответил — считаем, что нужен ключ`);
  return { kind: 'apiKey', source: 'moonraker' };
}

export async function accountLogin(baseUrl: string, credentials: { username: string; password: string }, source: string): Promise<AccountSession | null> {
  const answer = await result(`${baseUrl}/access/login`, postJson({ username: credentials.username, password: credentials.password, source }));
  const token = field(answer, 'token');
  const refreshToken = field(answer, 'refresh_token');
  return typeof token === 'string' && typeof refreshToken === 'string' ? { token, refreshToken } : null;
}

export async function refreshAccountToken(baseUrl: string, refreshToken: string): Promise<string | null> {
  const token = field(await result(`${baseUrl}/access/refresh_jwt`, postJson({ refresh_token: refreshToken })), 'token');
  return typeof token === 'string' ? token : null;
}

export async function oneShotToken(baseUrl: string, headers: Record<string, string>): Promise<string | null> {
  const token = await result(`${baseUrl}/access/oneshot_token`, { headers });
  return typeof token === 'string' ? token : null;
}

export async function tryModelDefaults(baseUrl: string, modelKey: string, source: string): Promise<{ creds: DefaultCredential; session: AccountSession | null } | null> {
  const defaults = MODEL_DEFAULT_CREDENTIALS.find((entry) => entry.modelKey === modelKey)?.defaults ?? [];
  for (const creds of defaults) {
    if (creds.kind === 'apiKey') return { creds, session: null };
    const session = await accountLogin(baseUrl, creds, source);
    if (session) return { creds, session };
  }
  return null;
}
