// Pairing with a printer's companion: the six-digit code from its screen
// buys a bearer token for port 7200.
import { COMPANION_PROXY_PORT } from '../../services/printers/endpoint';
import { logger } from '../../framework/logger';

const PAIR_TIMEOUT_MS = 10_000;

export type PairResult = { kind: 'owner' | 'pending'; token: string } | { kind: 'refused'; reason: string } | { kind: 'too_fast' | 'unreachable' };

/** The code field keeps digits only, six at most. */
export const pairCodeInput = (text: string) => text.replace(/\D/g, '').slice(0, 6);

/** "KelvoraHub (<platform>)", from what the web view reports. */
export function pairingDeviceName(platform: string | undefined, userAgent: string | undefined): string {
  const name = platform || userAgent;
  return name ? `KelvoraHub (${name})` : 'KelvoraHub';
}

export async function pairPrinter(host: string, code: string, deviceName: string): Promise<PairResult> {
  const trimmed = code.trim();
  if (!/^\d{6}$/.test(trimmed)) return { kind: 'refused', reason: 'malformed' };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PAIR_TIMEOUT_MS);
  try {
    const response = await fetch(`http://${host}:${COMPANION_PROXY_PORT}/quorvane/pair`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code: trimmed, device_name: deviceName }),
      signal: controller.signal,
    });
    const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
    if (response.status === 429) return { kind: 'too_fast' };
    if (!response.ok) return { kind: 'refused', reason: typeof body?.error === 'string' && body.error ? body.error : 'refused' };
    if (typeof body?.token !== 'string' || !body.token) {
      logger.warn(`[pair] ${host}:${COMPANION_PROXY_PORT} ответил 200 без токена`);
      return { kind: 'unreachable' };
    }
    return { kind: body.status === 'pending' ? 'pending' : 'owner', token: body.token };
  } catch (error) {
    logger.warn(`[pair] ${host} не ответил: ${String(error)}`);
    return { kind: 'unreachable' };
  } finally {
    clearTimeout(timer);
  }
}
