// One printer's live status: what it prints and how far, from one objects
// query (with a /server/info fallback 600 ms after a failure).
import { resolvePrinterEndpoint, type EndpointTarget, type ResolveOptions } from './endpoint';

export const PROBE_TIMEOUT_MS = 3500;
export const FALLBACK_DELAY_MS = 600;

export type LiveState = 'printing' | 'paused' | 'idle' | 'error' | 'online' | 'offline' | 'checking' | 'novpn';

export interface LiveStatus {
  status: LiveState;
  lastCheck?: number;
  progress?: number;
  filename?: string;
  printDuration?: number;
  klippyState?: string;
  printState?: string;
  webhooksState?: string;
  missedOnce?: boolean;
}

const STATES: Record<string, LiveState> = { printing: 'printing', paused: 'paused', standby: 'idle', complete: 'idle', error: 'error' };
type Obj = Record<string, unknown>;
const obj = (value: unknown): Obj => (typeof value === 'object' && value !== null ? (value as Obj) : {});

async function getResult(url: string, headers: Record<string, string>): Promise<Obj | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(url, { headers, signal: controller.signal });
    if (!response.ok) return null;
    return obj(obj(await response.json()).result);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The status read from an objects query answer's `result.status`. */
export function statusFromObjects(objects: Obj): LiveStatus {
  const printStats = obj(objects.print_stats);
  const webhooks = obj(objects.webhooks);
  const state = typeof printStats.state === 'string' ? printStats.state : undefined;
  const live: LiveStatus = { status: (state && STATES[state]) || 'online' };
  if (state !== undefined) live.printState = state;
  if (typeof webhooks.state === 'string') live.webhooksState = webhooks.state;
  if (live.status !== 'printing' && live.status !== 'paused') return live;
  const progress = obj(objects.display_status).progress;
  if (typeof progress === 'number' && Number.isFinite(progress)) live.progress = Math.min(1, Math.max(0, progress));
  if (typeof printStats.filename === 'string' && printStats.filename) live.filename = printStats.filename;
  const duration = printStats.print_duration;
  if (typeof duration === 'number' && Number.isFinite(duration) && duration >= 0) live.printDuration = duration;
  return live;
}

export async function probePrinterStatus(target: EndpointTarget, options: Pick<ResolveOptions, 'getAuthToken' | 'getPairedToken'>): Promise<LiveStatus> {
  const resolved = await resolvePrinterEndpoint(target, options);
  if (resolved.status !== 'ok') return { status: 'offline' };
  const { baseUrl } = resolved.endpoint;
  const objects = await getResult(`${baseUrl}/printer/objects/query?print_stats&display_status&webhooks=state`, resolved.endpoint.headers);
  if (objects) return statusFromObjects(obj(objects.status));
  await new Promise((resolve) => setTimeout(resolve, FALLBACK_DELAY_MS));
  const info = await getResult(`${baseUrl}/server/info`, resolved.endpoint.headers);
  if (!info) return { status: 'offline' };
  return { status: 'online', klippyState: typeof info.klippy_state === 'string' ? info.klippy_state : '' };
}

/** One failed probe after a live answer keeps the old status, marked; a second shows offline. */
export function applyProbe(previous: LiveStatus | undefined, next: LiveStatus): LiveStatus {
  if (next.status === 'offline' && previous && previous.status !== 'offline' && !previous.missedOnce) return { ...previous, missedOnce: true };
  return next;
}
