// The backend's view of the tunnel for every screen: polled every 15 s (5 s
// during a transition) and pushed by `vpn-status-changed`; a generation
// counter drops poll answers overtaken by an event or a transition.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { listen } from '../../framework';
import { backendApi, parseVPNStatus, type VPNStatusRecord } from '../hub/backendApi';
import { logger } from '../../framework/logger';
import { applyReply, beginTransitionState, INITIAL_SNAPSHOT, POLL_STEADY_MS, type ReplySource, type StatusState, type VPNStatusName } from './statusRules';

export interface VPNStatusValue {
  status: VPNStatusRecord;
  loading: boolean;
  refresh: () => Promise<void>;
  lastUpdated: number;
  beginTransition: (status: VPNStatusName) => void;
}

const VPNStatusContext = createContext<VPNStatusValue | null>(null);

const FRESH: StatusState = { snapshot: INITIAL_SNAPSHOT, lastUpdated: 0, transitionStartedAt: Number.NEGATIVE_INFINITY };

export function VPNStatusProvider({ enabled, children }: { enabled: boolean; children: ReactNode }) {
  const [view, setView] = useState({ snapshot: INITIAL_SNAPSHOT, lastUpdated: 0, loading: true });
  const state = useRef(FRESH);
  const generation = useRef(0);
  const polling = useRef(false);
  const interval = useRef<ReturnType<typeof setInterval> | null>(null);
  const pollRef = useRef<() => Promise<void>>(async () => undefined);

  const commit = useCallback((next: StatusState, loading?: boolean) => {
    state.current = next;
    setView((v) => ({ snapshot: next.snapshot, lastUpdated: next.lastUpdated, loading: loading ?? v.loading }));
  }, []);

  const restartInterval = useCallback((ms: number) => {
    if (interval.current !== null) clearInterval(interval.current);
    interval.current = setInterval(() => void pollRef.current(), ms);
  }, []);

  const apply = useCallback(
    (reply: unknown, source: ReplySource) => {
      const applied = applyReply(state.current, parseVPNStatus(reply), source, Date.now());
      if (!applied) {
        setView((v) => ({ ...v, loading: false }));
        return;
      }
      commit(applied.state, false);
      if (applied.interval !== null && interval.current !== null) restartInterval(applied.interval);
    },
    [commit, restartInterval],
  );

  const poll = useCallback(async () => {
    if (polling.current) return;
    polling.current = true;
    const seen = generation.current;
    try {
      const reply = await backendApi.vpnStatus();
      if (seen === generation.current) apply(reply, 'poll');
    } catch (error) {
      if (seen === generation.current) {
        logger.error('[VPNStatusContext] Error getting status:', error);
        commit({ ...state.current, snapshot: { status: 'error', connected: false }, lastUpdated: Date.now() }, false);
      }
    } finally {
      polling.current = false;
    }
  }, [apply, commit]);
  pollRef.current = poll;

  useEffect(() => {
    if (!enabled) {
      commit(FRESH, false);
      return;
    }
    let subscribed = true;
    let unlisten: (() => void) | null = null;
    void poll();
    restartInterval(POLL_STEADY_MS);
    listen<unknown>('vpn-status-changed', (event) => {
      if (!subscribed) return;
      generation.current += 1;
      apply(event.payload, 'event');
    })
      .then((stop) => {
        if (subscribed) unlisten = stop;
        else stop();
      })
      .catch((error) => logger.warn('[VPNStatusContext] subscribe failed:', error));
    return () => {
      subscribed = false;
      generation.current += 1;
      if (interval.current !== null) clearInterval(interval.current);
      interval.current = null;
      unlisten?.();
    };
  }, [enabled, poll, apply, commit, restartInterval]);

  const beginTransition = useCallback(
    (status: VPNStatusName) => {
      generation.current += 1;
      commit(beginTransitionState(state.current, status, Date.now()));
    },
    [commit],
  );

  const value = useMemo(() => ({ status: view.snapshot, loading: view.loading, lastUpdated: view.lastUpdated, refresh: poll, beginTransition }), [view, poll, beginTransition]);
  return <VPNStatusContext.Provider value={value}>{children}</VPNStatusContext.Provider>;
}

export function useVPNStatus(): VPNStatusValue {
  const value = useContext(VPNStatusContext);
  if (!value) throw new Error('useVPNStatus must be used within a VPNStatusProvider');
  return value;
}
