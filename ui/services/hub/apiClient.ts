// Every hub API call of the interface: base URL, identification headers,
// and one token refresh on a 401 under a strict rate limit.
import { API_BASE_URL, FRAMEWORK_NAME } from './config';
import { routedFetch, routesThroughShell } from './fetchRouter';
import { backendApi, type AuthStatus } from './backendApi';
import { readJson, readText } from './boundedBody';
import { logger } from '../../framework/logger';
import { isOfflineError } from './authErrors';

export type TokenRefreshedHandler = (token: string, userInfo: unknown) => void;

export interface HubRequestInit extends RequestInit {
  skipAuthRefresh?: boolean;
  onUnauthorized?: () => void;
}

const REFRESH_COOLDOWN_MS = 30_000;
const MAX_REFRESH_FAILURES = 3;

const refreshState = {
  handler: null as TokenRefreshedHandler | null,
  lastAttempt: 0,
  failures: 0,
  // The token whose 401 counted the current failures; a different token starts afresh.
  refusedToken: null as string | null,
};

export function setTokenRefreshedHandler(handler: TokenRefreshedHandler | null): void {
  refreshState.handler = handler;
  if (handler) resetRefreshFailures();
}

function resetRefreshFailures(): void {
  refreshState.failures = 0;
  refreshState.lastAttempt = 0;
  refreshState.refusedToken = null;
}

function countFailure(token: string | null): void {
  refreshState.failures += 1;
  refreshState.refusedToken = token;
}

function isHubUrl(url: string): boolean {
  try {
    return new URL(url).origin === new URL(API_BASE_URL).origin;
  } catch {
    return false;
  }
}

function buildHeaders(url: string, init: RequestInit, token: string | null): Headers {
  const headers = new Headers(init.headers);
  // The bearer token is for the hub alone; an absolute URL elsewhere never sees it.
  if (token && isHubUrl(url) && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
  const hasBody = init.body !== undefined && init.body !== null && init.body !== '';
  if (hasBody && !headers.has('Content-Type')) headers.set('Content-Type', 'application/json');
  if (routesThroughShell(url, init)) {
    if (!headers.has('Origin')) headers.set('Origin', 'KelvoraHub');
    if (!headers.has('User-Agent')) headers.set('User-Agent', `KelvoraHub/1.0 (${FRAMEWORK_NAME})`);
  }
  if (!headers.has('x-app-source')) headers.set('x-app-source', 'KelvoraHub');
  return headers;
}

async function refreshAndRetry(
  first: Response,
  url: string,
  init: RequestInit,
  headers: Headers,
  token: string | null,
  onUnauthorized: (() => void) | undefined,
): Promise<Response> {
  const now = Date.now();
  if (refreshState.failures >= MAX_REFRESH_FAILURES) {
    logger.debug(`api-client: Max refresh failures (${MAX_REFRESH_FAILURES}) reached — not retrying`);
    onUnauthorized?.();
    return first;
  }
  const since = now - refreshState.lastAttempt;
  if (since < REFRESH_COOLDOWN_MS) {
    const remaining = Math.ceil((REFRESH_COOLDOWN_MS - since) / 1000);
    logger.debug(`api-client: Refresh cooldown active (${remaining}s remaining) — not retrying`);
    return first;
  }
  logger.debug(`Got 401, attempting to refresh token... (fail count: ${refreshState.failures}/${MAX_REFRESH_FAILURES})`);
  refreshState.lastAttempt = now;
  try {
    const answer: AuthStatus = await backendApi.refresh();
    if (answer?.status !== 'authenticated' || !answer.token) {
      logger.error('Token refresh failed:', answer);
      countFailure(token);
      onUnauthorized?.();
      return first;
    }
    logger.info('Token refreshed, retrying request...');
    resetRefreshFailures();
    refreshState.lastAttempt = now;
    if (refreshState.handler && answer.userInfo) refreshState.handler(answer.token, answer.userInfo);
    if (isHubUrl(url)) headers.set('Authorization', `Bearer ${answer.token}`);
    const second = await routedFetch(url, { ...init, headers });
    if (second.status === 401) {
      logger.error('api-client: Still 401 after refresh — token likely invalid on server side');
      countFailure(answer.token);
      onUnauthorized?.();
    }
    return second;
  } catch (error) {
    if (isOfflineError(error)) {
      logger.warn('Token refresh failed due to network — skipping logout');
    } else {
      logger.error('Token refresh error:', error);
      countFailure(token);
      onUnauthorized?.();
    }
    return first;
  }
}

export async function hubRequest(path: string, init: HubRequestInit = {}, token: string | null = null): Promise<Response> {
  const { skipAuthRefresh = false, onUnauthorized, ...fetchInit } = init;
  if (refreshState.failures > 0 && token && token !== refreshState.refusedToken) resetRefreshFailures();
  const url = path.startsWith('http') ? path : API_BASE_URL + path;
  const headers = buildHeaders(url, fetchInit, token);
  let response: Response;
  try {
    response = await routedFetch(url, { ...fetchInit, headers });
  } catch (error) {
    logger.warn('Network error (not a 401):', error);
    throw error;
  }
  if (response.status === 401 && !skipAuthRefresh) {
    return refreshAndRetry(response, url, fetchInit, headers, token, onUnauthorized);
  }
  return response;
}

async function failWith(response: Response, useStatusText: boolean): Promise<never> {
  const detail = useStatusText ? response.statusText : await readText(response);
  throw new Error(`HTTP ${response.status}: ${detail}`);
}

export async function hubGet<T = unknown>(path: string, token: string | null = null, init: HubRequestInit = {}): Promise<T> {
  const response = await hubRequest(path, { ...init, method: 'GET' }, token);
  if (!response.ok) return failWith(response, true);
  return readJson<T>(response);
}

async function hubSend<T>(method: string, path: string, value: unknown, token: string | null, init: HubRequestInit): Promise<T> {
  const response = await hubRequest(path, { ...init, method, body: JSON.stringify(value) }, token);
  if (!response.ok) return failWith(response, false);
  const text = await readText(response);
  // A 2xx without a body (201/204 acknowledgements) is a success, not a parse failure.
  return (text === '' ? {} : JSON.parse(text)) as T;
}

export const hubPost = <T = unknown>(path: string, value: unknown, token: string | null = null, init: HubRequestInit = {}) => hubSend<T>('POST', path, value, token, init);
export const hubPut = <T = unknown>(path: string, value: unknown, token: string | null = null, init: HubRequestInit = {}) => hubSend<T>('PUT', path, value, token, init);
export const hubPatch = <T = unknown>(path: string, value: unknown, token: string | null = null, init: HubRequestInit = {}) => hubSend<T>('PATCH', path, value, token, init);

export async function hubDelete<T = unknown>(path: string, token: string | null = null, init: HubRequestInit = {}): Promise<T> {
  const response = await hubRequest(path, { ...init, method: 'DELETE' }, token);
  if (!response.ok) return failWith(response, false);
  const text = await readText(response);
  return (text === '' ? {} : JSON.parse(text)) as T;
}
