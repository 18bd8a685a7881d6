// One printer's live status: what it prints and how far, from one objects
// query (with a /server/info fallback 600 ms after a failure).
import { resolvePrinterEndpoint, type EndpointTarget, type ResolveOptions } from './endpoint';
import { readJson } from '../hub/boundedBody';
import { readObjects, type ObjectFields, type Watcher } from './reader';
import { klippyStateName, readStatus } from './status';
import { isKlippyFault } from './moonraker/klipperObjects';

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

const STATES: ReadonlyMap<string, LiveState> = new Map([
  ['printing', 'printing'],
  ['paused', 'paused'],
  ['standby', 'idle'],
  ['complete', 'idle'],
  ['error', 'error'],
]);
/**
 * The one reading of a printer's state from what it answered: a Klipper in
 * shutdown or error is an error whatever its print state says, and a Klipper
 * starting or disconnected leaves the print state unread.
 */
export function liveStateOf(printState: string | undefined, klippyState: string | undefined): LiveState {
  const klippy = klippyStateName(klippyState);
  if (klippy && isKlippyFault(klippy)) return 'error';
  if (klippy === 'startup' || klippy === 'disconnected') return 'online';
  return (printState !== undefined && STATES.get(printState)) || 'online';
}

/**
 * The state of a printer whose page polls it: read from its status while its
 * last poll answered, "offline" once a poll failed, else still "checking".
 */
export function polledLiveState(poll: { isConnected: boolean; failed: boolean; printState: string | undefined; klippyState: string }): LiveState {
  if (poll.isConnected) return liveStateOf(poll.printState, poll.klippyState);
  return poll.failed ? 'offline' : 'checking';
}

/** The text key of each state, shared by every view that names one. */
export const LIVE_STATE_TEXT: Record<LiveState, string> = {
  printing: 'printers.live.printing',
  paused: 'printers.live.paused',
  idle: 'printers.live.idle',
  error: 'printers.live.error',
  online: 'printers.online',
  offline: 'printers.live.offline',
  checking: 'printers.live.checking',
  novpn: 'printers.needsVpnShort',
};

const KLIPPY_TEXT: Partial<Record<string, string>> = {
  startup: 'workshop.klippy.startup',
  disconnected: 'workshop.klippy.disconnected',
};

/**
 * The text key naming a printer's state in every view: an answering printer
 * whose Klipper is starting or disconnected names Klipper's state, and so does
 * one whose server named a Klipper state not known.
 */
export function liveStateText(live: Pick<LiveStatus, 'status' | 'klippyState' | 'webhooksState'>): string {
  if (live.status !== 'online') return LIVE_STATE_TEXT[live.status];
  const klippy = klippyStateName(live.klippyState ?? live.webhooksState);
  if (klippy) return KLIPPY_TEXT[klippy] ?? LIVE_STATE_TEXT.online;
  return live.klippyState === undefined ? LIVE_STATE_TEXT.online : 'workshop.klippy.unknown';
}

const PROBED: ObjectFields = { print_stats: null, display_status: null, webhooks: ['state'] };
type Obj = Record<string, unknown>;
const obj = (value: unknown): Obj => (typeof value === 'object' && value !== null ? (value as Obj) : {});

async function getResult(url: string, headers: Record<string, string>): Promise<Obj | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(url, { headers, signal: controller.signal });
    if (!response.ok) return null;
    return obj(obj(await readJson(response)).result);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The status read from an objects query answer's `result.status`. */
export function statusFromObjects(objects: unknown): LiveStatus {
  const { printStats, displayStatus, webhooks } = readStatus(objects);
  const state = printStats?.state;
  const live: LiveStatus = { status: liveStateOf(state, webhooks?.state) };
  if (state !== undefined) live.printState = state;
  if (webhooks?.state !== undefined) live.webhooksState = webhooks.state;
  if (live.status !== 'printing' && live.status !== 'paused') return live;
  if (displayStatus?.progress !== undefined) live.progress = Math.min(1, Math.max(0, displayStatus.progress));
  if (printStats?.filename) live.filename = printStats.filename;
  const duration = printStats?.printDuration;
  if (duration !== undefined && duration >= 0) live.printDuration = duration;
  return live;
}

/** One probe; with a `watcher` it shares the read with the other views watching the printer. */
export async function probePrinterStatus(target: EndpointTarget, options: Pick<ResolveOptions, 'getAuthToken' | 'getPairedToken'> & { watcher?: Watcher }): Promise<LiveStatus> {
  const resolved = await resolvePrinterEndpoint(target, options);
  if (resolved.status !== 'ok') return { status: 'offline' };
  const { baseUrl } = resolved.endpoint;
  const answer = await readObjects(resolved.endpoint, PROBED, { limitMs: PROBE_TIMEOUT_MS, watcher: options.watcher });
  if (answer.kind === 'status') return statusFromObjects(answer.status);
  await new Promise((resolve) => setTimeout(resolve, FALLBACK_DELAY_MS));
  const info = await getResult(`${baseUrl}/server/info`, resolved.endpoint.headers);
  if (!info) return { status: 'offline' };
  const klippyState = typeof info.klippy_state === 'string' ? info.klippy_state : '';
  return { status: liveStateOf(undefined, klippyState), klippyState };
}

/** One failed probe after a live answer keeps the old status, marked; a second shows offline. */
export function applyProbe(previous: LiveStatus | undefined, next: LiveStatus): LiveStatus {
  if (next.status === 'offline' && previous && previous.status !== 'offline' && !previous.missedOnce) return { ...previous, missedOnce: true };
  return next;
}
