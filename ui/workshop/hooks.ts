// The workshop page's data hooks: its printer views and the focused printer's facts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../services/session/AuthProvider';
import { companyIdOf } from '../services/session/token';
import type { LiveStatus } from '../services/printers/liveStatus';
import type { MiniatureState } from '../services/printers/miniatures';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerTarget } from '../services/printers/endpoint';
import { useFleetOverview, useIntervalRunner } from '../services/production/hooks';
import { logger } from '../framework/logger';
import type { PrinterFacts } from './dockModel';
import { accessStatusOf, buildViews, sameViews, type PrinterView } from './viewModel';
import { factsKey, printerTokens, readFacts } from './printerIo';

export const FACTS_POLL_MS = 3_000;
const FACTS_SETTLE_MS = 400;
/** The dock shares its reads with the other views watching the focused printer. */
const FACTS_WATCHER = { view: 'focused-printer', everyMs: FACTS_POLL_MS };

export function useWorkshopViews(printers: readonly PrinterRecord[], live: ReadonlyMap<string, LiveStatus>, enabled: boolean, miniatures?: ReadonlyMap<string, MiniatureState>) {
  const { authToken } = useAuth();
  const wantsOverview = enabled && companyIdOf(authToken) !== null;
  const overviewState = useFleetOverview(authToken, wantsOverview);
  const overview = wantsOverview ? overviewState.overview : null;
  const previous = useRef<PrinterView[]>([]);
  const parts = useMemo(() => new Map([...(miniatures ?? [])].flatMap(([id, state]) => (state.status === 'ready' ? [[id, state.data]] : []))), [miniatures]);
  const result = useMemo(() => {
    try {
      const views = buildViews({ printers, live, overview, wantsOverview, parts });
      if (sameViews(previous.current, views)) return { views: previous.current, hasViewsFailed: false };
      previous.current = views;
      return { views, hasViewsFailed: false };
    } catch (error) {
      logger.error('[workshop] принтеры цеха не собрались, переходим на список:', error);
      return { views: [] as PrinterView[], hasViewsFailed: true };
    }
  }, [printers, live, overview, wantsOverview, parts]);
  return { ...result, overview, wantsOverview, reloadOverview: overviewState.reload };
}

/** The focused printer's facts, polled every 3 s once its endpoint settled for 400 ms. */
export function usePrinterFacts(printer: PrinterRecord | null, vpnConnected: boolean): PrinterFacts | null {
  const { authToken } = useAuth();
  const token = useRef(authToken);
  token.current = authToken;
  const target = printer ? printerTarget(printer) : null;
  const access = printer ? accessStatusOf(printer) : undefined;
  const allowed = !!printer && !!target && (printer.source === 'local' || vpnConnected) && (access === undefined || access === 'ok');
  const key = allowed ? factsKey(printer!, target) : null;
  const [facts, setFacts] = useState<{ key: string; facts: PrinterFacts } | null>(null);
  const [settled, setSettled] = useState<string | null>(null);
  const controller = useRef<AbortController | null>(null);
  const latest = useRef(printer);
  latest.current = printer;
  useEffect(() => {
    const timer = setTimeout(() => setSettled(key), FACTS_SETTLE_MS);
    return () => {
      clearTimeout(timer);
      controller.current?.abort();
      setSettled(null);
    };
  }, [key]);
  useIntervalRunner(
    async () => {
      const current = latest.current;
      if (!settled || !current) return;
      const abort = new AbortController();
      controller.current = abort;
      const read = await readFacts(
        current,
        printerTokens(current, () => token.current),
        settled,
        FACTS_WATCHER,
        abort.signal,
      );
      if (read && !abort.signal.aborted) setFacts({ key: settled, facts: read });
    },
    FACTS_POLL_MS,
    settled !== null && settled === key,
  );
  return facts && facts.key === key ? facts.facts : null;
}
