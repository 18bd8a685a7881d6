// Sends the printer snapshot to the hub 5 s after the last change, one send
// at a time, while an account is signed in inside the desktop window.
import { useEffect, useRef } from 'react';
import { appInfo } from '../../framework';
import { hubRequest } from '../hub/apiClient';
import { isInShell } from '../hub/fetchRouter';
import { logger } from '../../framework/logger';
import { readAutoModelKey, subscribeAutoModelKeys } from './autoModelKeys';
import type { LocalPrinter } from './printerRecord';
import { buildStatsPrinters, syncStatsSnapshot } from './statsSnapshot';

const QUIET_MS = 5000;
const TOUCH_DEVICE = /Android|iPhone|iPad|iPod|Mobile/;

function desktopWindow(): boolean {
  if (!isInShell()) return false;
  const agent = navigator.userAgent;
  return !TOUCH_DEVICE.test(agent) && !(agent.includes('Macintosh') && navigator.maxTouchPoints > 1);
}

export function usePrinterStatsSync(accountSub: string | null, token: string | null, local: readonly LocalPrinter[]): void {
  const latest = useRef({ accountSub, token, local });
  latest.current = { accountSub, token, local };
  const active = !!accountSub && !!token && desktopWindow();
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const trigger = useRef<() => void>(() => {});

  useEffect(() => {
    if (!active) return;
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const send = async () => {
      const { accountSub: sub, token: now, local: printers } = latest.current;
      if (!sub || !now || abort.signal.aborted) return;
      try {
        const version = await appInfo.version();
        if (abort.signal.aborted) return;
        const list = buildStatsPrinters(
          printers,
          [],
          new Set(),
          (p) => readAutoModelKey(p.id),
          () => '',
        );
        await syncStatsSnapshot(sub, version, list, async (body) => (await hubRequest('/api/v1/hub/printers', { method: 'PUT', body, signal: abort.signal }, now)).status);
      } catch {
        logger.warn('[printer-stats] Не удалось подготовить снимок');
      }
    };
    trigger.current = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        chain.current = chain.current.then(send);
      }, QUIET_MS);
    };
    trigger.current();
    const unsubscribe = subscribeAutoModelKeys(() => trigger.current());
    return () => {
      abort.abort();
      clearTimeout(timer);
      unsubscribe();
      trigger.current = () => {};
    };
  }, [active, accountSub, token]);

  useEffect(() => trigger.current(), [local]);
}
