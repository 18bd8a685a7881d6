// Today's print figures: every 5 minutes while visible, the history of every
// reachable printer, two at a time; only the latest pass counts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../services/session/AuthProvider';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerTarget } from '../services/printers/endpoint';
import { useIntervalRunner } from '../services/production/hooks';
import { logger } from '../framework/logger';
import { printerTokens, readHistorySince } from './printerIo';
import {
  HISTORY_DAYS_BACK,
  mergeToday,
  PASS_INTERVAL_MS,
  readTodayJob,
  skipsPass,
  todayFigures,
  todayMidnight,
  visibleToday,
  type PassMark,
  type TodayJob,
  type TodayResult,
} from './todayStats';
import { accessStatusOf } from './viewModel';

const MIDNIGHT_TICK_MS = 60_000;
const AT_ONCE = 2;

/** Runs `work` over `items` with at most `limit` at a time. */
async function inBatches<T>(items: readonly T[], limit: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await work(items[next++]!);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}

export function useTodayStats(printers: readonly PrinterRecord[], vpnConnected: boolean): TodayResult | null {
  const { authToken } = useAuth();
  const token = useRef(authToken);
  token.current = authToken;
  const [midnight, setMidnight] = useState(() => todayMidnight(Date.now()));
  useEffect(() => {
    const timer = setInterval(() => setMidnight(todayMidnight(Date.now())), MIDNIGHT_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  const asked = useMemo(
    () =>
      printers.filter((p) => {
        const access = accessStatusOf(p);
        return printerTarget(p) !== null && (access === undefined || access === 'ok') && (p.source === 'local' || vpnConnected);
      }),
    [printers, vpnConnected],
  );
  const key = `${midnight}|${asked.map((p) => `${p.id}@${printerTarget(p)!.host}`).join(',')}|${printers.length}`;
  const [result, setResult] = useState<TodayResult | null>(null);
  const pass = useRef<{ mark: PassMark; abort: AbortController } | null>(null);
  const latest = useRef({ asked, midnight, total: printers.length, key });
  latest.current = { asked, midnight, total: printers.length, key };

  const read = async () => {
    const { asked: current, midnight: day, total, key: passKey } = latest.current;
    const now = Date.now();
    if (skipsPass(pass.current?.mark ?? null, passKey, now)) return;
    pass.current?.abort.abort();
    const abort = new AbortController();
    const mine = { mark: { key: passKey, startedAt: now, askedAll: true }, abort };
    pass.current = mine;
    const histories: TodayJob[][] = [];
    const since = Math.floor(day / 1000) - HISTORY_DAYS_BACK * 86_400;
    await inBatches(current, AT_ONCE, async (printer) => {
      try {
        const jobs = await readHistorySince(
          printer,
          printerTokens(printer, () => token.current),
          since,
          abort.signal,
        );
        histories.push(jobs.map(readTodayJob).filter((job): job is TodayJob => job !== null));
      } catch (error) {
        if (!abort.signal.aborted) logger.warn(`[today-stats] история принтера ${printer.id} не прочитана: ${String(error)}`);
      }
    });
    if (pass.current !== mine || abort.signal.aborted) return;
    const figures = todayFigures(histories, total, day, Date.now());
    setResult((previous) => mergeToday(previous, figures));
  };
  const runner = useRef(read);
  runner.current = read;
  useIntervalRunner(() => runner.current(), PASS_INTERVAL_MS, true);
  // A new day or another set of printers reads again at once.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    void runner.current();
  }, [key]);
  useEffect(() => () => pass.current?.abort.abort(), []);
  return visibleToday(result, midnight);
}
