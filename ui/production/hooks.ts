// React wrappers of the polling machinery: the interval runner, the sequence
// guard, the fleet overview state and the printers' live status probe.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PrinterRecord } from '../fleet';
import type { EndpointTarget } from '../printer/moonraker/endpoint';
import { logger } from '../shell/logger';
import { hubDeviceIdOf, printerKey, type LiveState } from './fleetModel';
import { Unavailable } from '../shell/errors';
import { foldOverview, INITIAL_OVERVIEW_STATE, IntervalRunner, OVERVIEW_POLL_MS, pollOverview, SequenceGuard, type OverviewState } from './polling';
import { reachPrinter, type PrinterTokens } from './printerCommands';
import { getOverview, listAttempts, type Attempt } from './productionApi';
import { localMidnight } from './fleetFigures';

export function useIntervalRunner(task: () => Promise<void>, intervalMs: number, enabled = true): void {
  const latest = useRef(task);
  latest.current = task;
  useEffect(() => {
    if (!enabled) return undefined;
    const runner = new IntervalRunner(() => latest.current(), intervalMs);
    runner.mount();
    return () => runner.unmount();
  }, [intervalMs, enabled]);
}

export function useSequenceGuard(key: unknown): SequenceGuard {
  const guard = useRef(new SequenceGuard());
  const seen = useRef(key);
  if (seen.current !== key) {
    seen.current = key;
    guard.current.invalidate();
  }
  return guard.current;
}

export function useFleetOverview(token: string | null, enabled = true): OverviewState & { reload: () => Promise<void> } {
  const [state, setState] = useState<OverviewState>(INITIAL_OVERVIEW_STATE);
  const guard = useSequenceGuard(token);
  const read = useCallback(async () => {
    if (!token) return;
    const ticket = guard.begin();
    const outcome = await pollOverview(() => getOverview(token));
    if (!guard.accept(ticket)) return;
    setState((current) => foldOverview(current, outcome, Date.now()));
  }, [token, guard]);
  useIntervalRunner(read, OVERVIEW_POLL_MS, enabled && token !== null);
  return { ...state, reload: read };
}

export const ATTEMPTS_POLL_MS = 60_000;

export function useAttempts(token: string | null): { attempts: Attempt[] | null; truncated: boolean } {
  const [state, setState] = useState<{ attempts: Attempt[] | null; truncated: boolean }>({ attempts: null, truncated: false });
  const guard = useSequenceGuard(token);
  const read = useCallback(async () => {
    if (!token) return;
    const ticket = guard.begin();
    try {
      const answer = await listAttempts(token, localMidnight(Date.now(), 13).toISOString());
      if (guard.accept(ticket) && answer !== Unavailable) setState(answer);
    } catch (error) {
      logger.warn('[fleet] attempts read failed:', error);
    }
  }, [token, guard]);
  useIntervalRunner(read, ATTEMPTS_POLL_MS, token !== null);
  return state;
}

export function useTicker(ms: number): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return now;
}

/** The endpoint target of a printer: a local printer by its address, a hub device by its VPN or client address. */
export function endpointTargetOf(printer: PrinterRecord): EndpointTarget | null {
  if (printer.source === 'local') return printer.host ? { source: 'local', host: printer.host, port: printer.port, credentials: null } : null;
  const vpn = printer.vpn as { ip_address?: unknown } | undefined;
  const host = typeof vpn?.ip_address === 'string' && vpn.ip_address ? vpn.ip_address : typeof printer.client_ip === 'string' ? printer.client_ip : '';
  if (!host) return null;
  const deviceId = hubDeviceIdOf(printer);
  return { source: 'cloud', host, port: null, credentials: null, ...(typeof vpn?.ip_address === 'string' && deviceId !== null ? { deviceId } : {}) };
}

const STATUS_POLL_MS = 15_000;
const PROBE_TIMEOUT_MS = 3_500;

async function timedJson(url: string, headers: Record<string, string>): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(url, { headers, signal: controller.signal });
    if (!response.ok) throw new Error(`http ${response.status}`);
    return await response.json();
  } finally {
    clearTimeout(timer);
  }
}

const LIVE: Record<string, string> = { printing: 'printing', paused: 'paused', error: 'error', standby: 'idle', complete: 'idle', cancelled: 'idle' };

async function probe(target: EndpointTarget, tokens: PrinterTokens): Promise<LiveState> {
  const lastCheck = Date.now();
  const printer = await reachPrinter(target, tokens);
  if (!printer) return { status: 'offline', lastCheck };
  try {
    const body = (await timedJson(`${printer.endpoint.baseUrl}/printer/objects/query?print_stats&display_status&webhooks=state`, printer.headers)) as {
      result?: { status?: { print_stats?: { state?: string; filename?: string; print_duration?: number }; display_status?: { progress?: number }; webhooks?: { state?: string } } };
    };
    const status = body.result?.status ?? {};
    const klippy = status.webhooks?.state;
    const state = status.print_stats?.state ?? '';
    return {
      status: klippy && klippy !== 'ready' ? 'error' : (LIVE[state] ?? 'online'),
      lastCheck,
      progress: status.display_status?.progress,
      filename: status.print_stats?.filename || undefined,
      printDuration: status.print_stats?.print_duration,
    };
  } catch {
    await new Promise((resolve) => setTimeout(resolve, 600));
    try {
      await timedJson(`${printer.endpoint.baseUrl}/server/info`, printer.headers);
      return { status: 'online', lastCheck };
    } catch {
      return { status: 'offline', lastCheck };
    }
  }
}

/** Live states of the printers, probed at once and every 15 s while the window is visible. */
export function usePrinterStatusProbe(printers: PrinterRecord[], tokens: PrinterTokens): { results: Record<string, LiveState>; refresh: () => Promise<void> } {
  const [results, setResults] = useState<Record<string, LiveState>>({});
  const latest = useRef({ printers, tokens });
  latest.current = { printers, tokens };
  const round = useCallback(async () => {
    const { printers: list, tokens: current } = latest.current;
    const found = await Promise.all(
      list.map(async (printer) => {
        const target = endpointTargetOf(printer);
        return [printerKey(printer), target ? await probe(target, current) : { status: 'offline', lastCheck: Date.now() }] as const;
      }),
    );
    setResults((previous) => {
      const next = { ...previous };
      for (const [key, state] of found) {
        // A single offline right after an answer is ignored once.
        const before = previous[key];
        next[key] = state.status === 'offline' && before && before.status !== 'offline' && !before.lastCheckMissed ? { ...before, lastCheckMissed: true } : state;
      }
      return next;
    });
  }, []);
  useIntervalRunner(round, STATUS_POLL_MS, true);
  return { results, refresh: round };
}
