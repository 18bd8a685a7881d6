// Which port of a printer answers Moonraker, and which bearer token each port
// needs. The first port answering /server/info is remembered per host.
import { logger } from '../../../framework/logger';
import { readJson } from '../../hub/boundedBody';
import type { EndpointTarget } from './target';
import { isVpnRoutedHost } from './vpnRoutes';

export const COMPANION_PROXY_PORT = 7200;
export const MOONRAKER_PORT = 7125;
export const HTTP_FALLBACK_PORT = 80;
export const ENDPOINT_PROBE_TIMEOUT_MS = 5000;

/** A printer's HTTP base address: its host on `port`, or on Moonraker's port when the record names none. */
export const printerBaseUrl = (host: string, port?: number | null) => `http://${host}:${port ?? MOONRAKER_PORT}`;

export interface Endpoint {
  baseUrl: string;
  port: number;
  /** The fixed headers plus the port's bearer token, chosen from the tokens current when read. */
  readonly headers: Record<string, string>;
}
// One cached endpoint: the object handed out (the same one on every hit) and the
// tokens its `headers` read, taken from the latest caller.
interface StoredEndpoint {
  endpoint: Endpoint;
  plain: Endpoint;
  current: { target: EndpointTarget; options: ResolveOptions };
}
export interface EndpointTokens {
  cloud: string | null;
  paired: string | null;
  printer: string | null;
}
export interface ResolveOptions {
  getAuthToken?: () => string | null | undefined;
  getPairedToken?: () => string | null | undefined;
  onUnauthorized?: () => void;
  force?: boolean;
}
export type ResolveResult = { status: 'ok'; endpoint: Endpoint } | { status: 'unauthorized' | 'unreachable'; endpoint: null };
/** `failing`: the port answered with a server error, so the printer is there but not working. */
type Outcome = 'ok' | 'unauthorized' | 'failing' | 'unreachable';

const cache = new Map<string, Map<string, StoredEndpoint>>();

export function isLoopbackHost(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase();
  return bare === 'localhost' || bare === '::1' || bare.startsWith('127.');
}

export function candidatePorts(target: EndpointTarget, hasPairedToken: boolean): number[] {
  if (target.port) return [target.port];
  if (target.source === 'cloud') return [COMPANION_PROXY_PORT, MOONRAKER_PORT];
  return hasPairedToken ? [COMPANION_PROXY_PORT, MOONRAKER_PORT, HTTP_FALLBACK_PORT] : [MOONRAKER_PORT, HTTP_FALLBACK_PORT];
}

export const isCloudProxyPort = (source: string, port: number) => source === 'cloud' && port === COMPANION_PROXY_PORT;
export const usesPairedToken = (target: EndpointTarget, port: number) => target.source === 'local' && port === COMPANION_PROXY_PORT && !isLoopbackHost(target.host);

/**
 * The bearer token a port needs. The hub token goes only to the companion proxy of a cloud
 * printer whose address the VPN routes, never elsewhere.
 */
export function endpointBearerToken(target: EndpointTarget, port: number, tokens: EndpointTokens): string | null {
  if (isCloudProxyPort(target.source, port)) return isVpnRoutedHost(target.host, target.deviceId) ? tokens.cloud : null;
  if (usesPairedToken(target, port)) return tokens.paired;
  if (target.source === 'local') return tokens.printer;
  return null;
}

function fixedHeaders(target: EndpointTarget): Record<string, string> {
  return target.source === 'local' && target.credentials?.kind === 'apiKey' ? { 'X-Api-Key': target.credentials.apiKey } : {};
}

const cacheKey = (target: EndpointTarget, paired: boolean) => JSON.stringify([target.source, target.port || null, target.credentials ?? null, paired]);

const withBearer = (headers: Record<string, string>, token: string | null) => (token ? { ...headers, Authorization: `Bearer ${token}` } : headers);

function storedEndpoint(baseUrl: string, port: number, fixed: Record<string, string>, target: EndpointTarget, options: ResolveOptions): StoredEndpoint {
  const current = { target, options };
  const endpoint: Endpoint = {
    baseUrl,
    port,
    get headers() {
      return withBearer(fixed, endpointBearerToken(current.target, port, readTokens(current.target, current.options)));
    },
  };
  return { endpoint, plain: { baseUrl, port, headers: fixed }, current };
}

/** The cached endpoint, its headers now reading this caller's tokens. */
function hit(stored: StoredEndpoint, target: EndpointTarget, options: ResolveOptions): Endpoint {
  stored.current.target = target;
  stored.current.options = options;
  return stored.endpoint;
}

/** The endpoint most recently cached for `host`, whatever its key; its headers carry no bearer token. */
export function lastEndpointForHost(host: string): Endpoint | null {
  return [...(cache.get(host)?.values() ?? [])].pop()?.plain ?? null;
}

export function cachedEndpoint(target: EndpointTarget, pairedToken: string | null, options: ResolveOptions = {}): Endpoint | null {
  const stored = cache.get(target.host)?.get(cacheKey(target, !!pairedToken));
  return stored ? hit(stored, target, { getPairedToken: () => pairedToken, ...options }) : null;
}

function readTokens(target: EndpointTarget, options: ResolveOptions): EndpointTokens {
  return { cloud: options.getAuthToken?.() ?? null, paired: options.getPairedToken?.() ?? null, printer: target.printerToken ?? null };
}

async function probe(baseUrl: string, headers: Record<string, string>): Promise<Outcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ENDPOINT_PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(`${baseUrl}/server/info`, { headers: { Accept: 'application/json', ...headers }, signal: controller.signal });
    if (response.status === 401 || response.status === 403) return 'unauthorized';
    if (response.status >= 500) return 'failing';
    if (!response.ok) return 'unreachable';
    const body = await readJson<{ result?: unknown } | null>(response);
    return body?.result ? 'ok' : 'unreachable';
  } catch {
    return 'unreachable';
  } finally {
    clearTimeout(timer);
  }
}

export async function resolvePrinterEndpoint(target: EndpointTarget, options: ResolveOptions = {}): Promise<ResolveResult> {
  if (typeof target.host !== 'string' || !target.host) {
    logger.warn('[printer-endpoint] resolve вызван без адреса принтера');
    return { status: 'unreachable', endpoint: null };
  }
  const tokens = readTokens(target, options);
  const key = cacheKey(target, !!tokens.paired);
  const cached = cache.get(target.host)?.get(key);
  if (!options.force && cached) return { status: 'ok', endpoint: hit(cached, target, options) };
  const tried: string[] = [];
  let refused = false;
  let failing: number | null = null;
  const fixed = fixedHeaders(target);
  const reach = (port: number): ResolveResult => {
    const stored = storedEndpoint(printerBaseUrl(target.host, port), port, fixed, target, options);
    cache.set(target.host, new Map(cache.get(target.host) ?? []).set(key, stored));
    if (tried.length) logger.info(`[printer-endpoint] ${target.host}: ${tried.join(', ')} — используем :${port}`);
    return { status: 'ok', endpoint: stored.endpoint };
  };
  for (const port of candidatePorts(target, !!tokens.paired)) {
    const baseUrl = printerBaseUrl(target.host, port);
    const outcome = await probe(baseUrl, withBearer(fixed, endpointBearerToken(target, port, tokens)));
    if (outcome === 'ok') return reach(port);
    if (outcome === 'failing') failing ??= port;
    if (outcome === 'unauthorized') {
      refused = true;
      logger.warn(`[printer-endpoint] ${baseUrl} отверг авторизацию (401/403)`);
      options.onUnauthorized?.();
    }
    tried.push(`:${port} (${outcome})`);
  }
  // A printer answering with server errors is reached: its pages name the failure.
  if (!refused && failing !== null) return reach(failing);
  logger.warn(`[printer-endpoint] ${target.host}: ни один кандидат не ответил — ${tried.join(', ')}`);
  return { status: refused ? 'unauthorized' : 'unreachable', endpoint: null };
}
