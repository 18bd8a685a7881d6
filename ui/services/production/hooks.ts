// React wrappers of the polling machinery: the interval runner, the sequence
// guard and the fleet overview state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../../framework/logger';
import { Unavailable } from '../hub/errors';
import { foldOverview, INITIAL_OVERVIEW_STATE, IntervalRunner, OVERVIEW_POLL_MS, pollOverview, SequenceGuard, type OverviewState } from './polling';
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
