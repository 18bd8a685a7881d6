// Polls the live status of every printer that can be reached: 200 ms after the
// list changes, then every 15 s while the document is visible; cycles never
// overlap, and one failed probe per printer is absorbed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../session/AuthProvider';
import { printerTarget } from './endpoint';
import { cachedPairedToken } from './pairedTokens';
import { applyProbe, probePrinterStatus, type LiveStatus } from './liveStatus';
import type { PrinterRecord } from './printerRecord';

export const FIRST_CYCLE_MS = 200;
export const CYCLE_MS = 15_000;
/** The probes share their reads with the other views watching a printer. */
const LIVE_STATUS_WATCHER = { view: 'live-status', everyMs: CYCLE_MS };

/** The printers a cycle probes: with a target, local or reached over a connected VPN, and hub access ok. */
export function probedPrinters(printers: readonly PrinterRecord[], vpnConnected: boolean): PrinterRecord[] {
  return printers.filter((printer) => {
    if (!printerTarget(printer)) return false;
    if (printer.source === 'local') return true;
    const access = (printer.access as { status?: unknown } | undefined)?.status;
    return vpnConnected && (access === undefined || access === 'ok');
  });
}

export function useLivePrinterStatus(printers: readonly PrinterRecord[], vpnConnected: boolean) {
  const { authToken } = useAuth();
  const [results, setResults] = useState<Map<string, LiveStatus>>(() => new Map());
  const latest = useRef({ printers, vpnConnected, authToken });
  latest.current = { printers, vpnConnected, authToken };
  const running = useRef(false);

  const cycle = useCallback(async () => {
    if (running.current) return;
    const { printers: all, vpnConnected: vpn } = latest.current;
    const probed = probedPrinters(all, vpn);
    if (!probed.length) return;
    running.current = true;
    try {
      const answers = await Promise.all(
        probed.map(async (printer) => {
          let status: LiveStatus;
          try {
            status = await probePrinterStatus(printerTarget(printer)!, {
              getAuthToken: () => (latest.current.vpnConnected ? latest.current.authToken : null),
              getPairedToken: () => (printer.source === 'local' ? cachedPairedToken(printer.id) : null),
              watcher: LIVE_STATUS_WATCHER,
            });
          } catch {
            status = { status: 'offline' };
          }
          return [String(printer.id), { ...status, lastCheck: Date.now() }] as const;
        }),
      );
      setResults((previous) => {
        const next = new Map(previous);
        for (const [key, status] of answers) next.set(key, applyProbe(previous.get(key), status));
        return next;
      });
    } finally {
      running.current = false;
    }
  }, []);

  const listKey = JSON.stringify(printers.map((p) => [String(p.id), p.source, printerTarget(p)?.host ?? null, printerTarget(p)?.port ?? null]));
  // The key alone says when the list changed; results of printers no longer listed are dropped.
  useEffect(() => {
    const keys = new Set(latest.current.printers.map((p) => String(p.id)));
    setResults((previous) => new Map([...previous].filter(([key]) => keys.has(key))));
  }, [listKey]);

  useEffect(() => {
    let first: ReturnType<typeof setTimeout> | undefined;
    let timer: ReturnType<typeof setInterval> | undefined;
    const start = (delay: number) => {
      clearTimeout(first);
      clearInterval(timer);
      first = setTimeout(() => {
        void cycle();
        timer = setInterval(() => void cycle(), CYCLE_MS);
      }, delay);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        clearTimeout(first);
        clearInterval(timer);
      } else start(0);
    };
    if (document.visibilityState !== 'hidden') start(FIRST_CYCLE_MS);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [listKey, vpnConnected, cycle]);

  return { results, refresh: cycle };
}
