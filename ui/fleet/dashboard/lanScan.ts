// The scan of this computer's private /24 subnets for Moonraker: 32 workers,
// each candidate asked on 7125 and 80 at once; hits are reported as found.
import { HTTP_FALLBACK_PORT, MOONRAKER_PORT } from '../../services/printers/endpoint';
import { isIPv4Address } from '../../services/hub/printerNetwork';

export const SCAN_WORKERS = 32;
export const SCAN_TIMEOUT_MS = 1500;

export interface ScanHit {
  host: string;
  port: number;
  name: string | null;
  needsAuth: boolean;
}
export interface ScanProgress {
  completed: number;
  total: number;
}

/** Every other host 1..254 of each address's /24, without repeats, in order. */
export function scanCandidates(addresses: readonly string[]): string[] {
  const seen = new Set<string>();
  const candidates: string[] = [];
  for (const address of addresses) {
    if (!isIPv4Address(address)) continue;
    const prefix = address.split('.').slice(0, 3).join('.');
    for (let host = 1; host <= 254; host += 1) {
      const candidate = `${prefix}.${host}`;
      if (seen.has(candidate) || candidate === address) continue;
      seen.add(candidate);
      candidates.push(candidate);
    }
  }
  return candidates;
}

type Outcome = 'ok' | 'unauthorized' | 'unreachable';

async function ask(url: string, signal: AbortSignal): Promise<{ outcome: Outcome; result?: Record<string, unknown> }> {
  const controller = new AbortController();
  const abort = () => controller.abort();
  signal.addEventListener('abort', abort);
  const timer = setTimeout(abort, SCAN_TIMEOUT_MS);
  try {
    const response = await fetch(url, { headers: { Accept: 'application/json' }, signal: controller.signal });
    if (response.status === 401 || response.status === 403) return { outcome: 'unauthorized' };
    if (!response.ok) return { outcome: 'unreachable' };
    const result = ((await response.json()) as { result?: unknown } | null)?.result;
    return result ? { outcome: 'ok', result: typeof result === 'object' ? (result as Record<string, unknown>) : {} } : { outcome: 'unreachable' };
  } catch {
    return { outcome: 'unreachable' };
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', abort);
  }
}

export async function probeCandidate(host: string, signal: AbortSignal): Promise<ScanHit | null> {
  const ports = [MOONRAKER_PORT, HTTP_FALLBACK_PORT];
  const outcomes = await Promise.all(ports.map((port) => ask(`http://${host}:${port}/server/info`, signal)));
  const okAt = outcomes.findIndex((o) => o.outcome === 'ok');
  if (okAt >= 0) {
    const info = await ask(`http://${host}:${ports[okAt]}/printer/info`, signal);
    const hostname = info.result?.hostname;
    const name = typeof hostname === 'string' && hostname.trim() ? hostname.trim() : null;
    return { host, port: ports[okAt]!, name, needsAuth: false };
  }
  const refusedAt = outcomes.findIndex((o) => o.outcome === 'unauthorized');
  return refusedAt >= 0 ? { host, port: ports[refusedAt]!, name: null, needsAuth: true } : null;
}

/** Scans `candidates`; stops early when `signal` aborts (then nothing more is reported). */
export async function scanNetwork(
  candidates: readonly string[],
  signal: AbortSignal,
  onHit: (hit: ScanHit) => void,
  onProgress: (progress: ScanProgress) => void,
  probe: (host: string, signal: AbortSignal) => Promise<ScanHit | null> = probeCandidate,
): Promise<void> {
  let next = 0;
  let completed = 0;
  const worker = async () => {
    while (!signal.aborted && next < candidates.length) {
      const host = candidates[next++]!;
      const hit = await probe(host, signal);
      if (signal.aborted) return;
      completed += 1;
      if (hit) onHit(hit);
      onProgress({ completed, total: candidates.length });
    }
  };
  await Promise.all(Array.from({ length: SCAN_WORKERS }, worker));
}
