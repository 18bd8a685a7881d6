// Which port of a printer answers Moonraker, and which bearer token each port
// needs. The first port answering /server/info is remembered per host.
import { logger } from '../../shell/logger';
import type { PrinterCredentials } from '../credentials/store';

export const COMPANION_PROXY_PORT = 7200;
export const MOONRAKER_PORT = 7125;
export const HTTP_FALLBACK_PORT = 80;
export const ENDPOINT_PROBE_TIMEOUT_MS = 5000;

export interface EndpointTarget {
  source: 'local' | 'cloud';
  host: string;
  port: number | null;
  credentials: PrinterCredentials | null;
  deviceId?: number;
  printerToken?: string;
}
/** The target of a printer kept on this computer, with its stored credentials. */
export function localEndpointTarget(
  printer: { host: string; port: number | null },
  creds: { credentials: PrinterCredentials | null; printerToken: string | null },
): EndpointTarget {
  return {
    source: 'local',
    host: printer.host,
    port: printer.port,
    credentials: creds.credentials,
    ...(creds.printerToken ? { printerToken: creds.printerToken } : {}),
  };
}

export interface Endpoint {
  baseUrl: string;
  port: number;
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
type Outcome = 'ok' | 'unauthorized' | 'unreachable';

const cache = new Map<string, Map<string, Endpoint>>();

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
export const usesPairedToken = (target: EndpointTarget, port: number) =>
  target.source === 'local' && port === COMPANION_PROXY_PORT && !isLoopbackHost(target.host);

/**
 * The bearer token a port needs. The hub token goes only to the companion proxy of a cloud
 * printer whose address the VPN routes (`vpnRouted`), never elsewhere.
 */
export function endpointBearerToken(target: EndpointTarget, port: number, tokens: EndpointTokens, vpnRouted = false): string | null {
  if (isCloudProxyPort(target.source, port)) return vpnRouted ? tokens.cloud : null;
  if (usesPairedToken(target, port)) return tokens.paired;
  if (target.source === 'local') return tokens.printer;
  return null;
}

function fixedHeaders(target: EndpointTarget): Record<string, string> {
  return target.source === 'local' && target.credentials?.kind === 'apiKey' ? { 'X-Api-Key': target.credentials.apiKey } : {};
}

const cacheKey = (target: EndpointTarget, paired: boolean) => JSON.stringify([target.source, target.port || null, target.credentials ?? null, paired]);

export const lastEndpointForHost = (host: string): Endpoint | null => [...(cache.get(host)?.values() ?? [])].pop() ?? null;

export function cachedEndpoint(target: EndpointTarget, pairedToken: string | null): Endpoint | null {
  return cache.get(target.host)?.get(cacheKey(target, !!pairedToken)) ?? null;
}

async function probe(baseUrl: string, headers: Record<string, string>): Promise<Outcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ENDPOINT_PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(`${baseUrl}/server/info`, { headers: { Accept: 'application/json', ...headers }, signal: controller.signal });
    if (response.status === 401 || response.status === 403) return 'unauthorized';
    if (!response.ok) return 'unreachable';
    const body = (await response.json()) as { result?: unknown } | null;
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
  const tokens: EndpointTokens = { cloud: options.getAuthToken?.() ?? null, paired: options.getPairedToken?.() ?? null, printer: target.printerToken ?? null };
  const key = cacheKey(target, !!tokens.paired);
  const cached = cache.get(target.host)?.get(key);
  if (!options.force && cached) return { status: 'ok', endpoint: cached };
  const tried: string[] = [];
  let refused = false;
  for (const port of candidatePorts(target, !!tokens.paired)) {
    const baseUrl = `http://${target.host}:${port}`;
    const token = endpointBearerToken(target, port, tokens);
    const outcome = await probe(baseUrl, { ...fixedHeaders(target), ...(token ? { Authorization: `Bearer ${token}` } : {}) });
    if (outcome === 'ok') {
      const endpoint = { baseUrl, port };
      cache.set(target.host, new Map(cache.get(target.host) ?? []).set(key, endpoint));
      if (tried.length) logger.info(`[printer-endpoint] ${target.host}: ${tried.join(', ')} — используем :${port}`);
      return { status: 'ok', endpoint };
    }
    if (outcome === 'unauthorized') {
      refused = true;
      logger.warn(`[printer-endpoint] ${baseUrl} отверг авторизацию (401/403)`);
      options.onUnauthorized?.();
    }
    tried.push(`:${port} (${outcome})`);
  }
  logger.warn(`[printer-endpoint] ${target.host}: ни один кандидат не ответил — ${tried.join(', ')}`);
  return { status: refused ? 'unauthorized' : 'unreachable', endpoint: null };
}
