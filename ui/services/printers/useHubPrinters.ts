// The signed-in account's hub devices, loaded with the current token and
// refreshed every 30 s while the document is visible. A result that arrives
// after unmount, a token change or a delete is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logger } from '../../framework/logger';
import { deleteHubDevice, fetchHubPrinters } from './hubDevices';
import type { HubPrinter } from './printerRecord';

export interface HubPrintersOptions {
  token: string | null;
  enabled: boolean;
  accountSub: string | null;
  refreshInterval?: number;
  refreshWhenEmpty?: boolean;
  onUnauthorized?: () => void;
}

const NONE: HubPrinter[] = [];

export function useHubPrinters({ token, enabled, accountSub, refreshInterval = 30_000, refreshWhenEmpty = false, onUnauthorized }: HubPrintersOptions) {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<{ token: string | null; printers: HubPrinter[] }>({ token: null, printers: NONE });
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef({ mounted: true, token, generation: 0, onUnauthorized, account: accountSub ?? token });
  live.current.token = token;
  live.current.onUnauthorized = onUnauthorized;
  live.current.account = accountSub ?? token;

  useEffect(() => {
    const state = live.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
    };
  }, []);

  const loadPrinters = useCallback(async () => {
    if (!token || !enabled) {
      logger.debug('No token or loading disabled');
      return;
    }
    const generation = live.current.generation;
    const still = () => live.current.mounted && live.current.token === token && live.current.generation === generation;
    setLoading(true);
    setError(null);
    try {
      const printers = await fetchHubPrinters(token, () => live.current.onUnauthorized?.());
      for (const p of printers)
        logger.debug(
          `Device ${p.printer_serial}: access.status=${(p.access as { status?: unknown })?.status}, vpn.online=${(p.vpn as { online?: unknown })?.online}, is_online=${p.is_online}`,
        );
      if (!still()) return;
      setLoaded({ token, printers });
      setError(null);
      logger.info('Printers loaded:', printers.length);
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : t('common.unknownError');
      logger.warn('Printer loading error:', message);
      if (still()) setError(message);
    } finally {
      if (still()) setLoading(false);
    }
  }, [token, enabled, t]);

  const printers = loaded.token === token && enabled ? loaded.printers : NONE;

  useEffect(() => {
    if (enabled && token) void loadPrinters();
  }, [enabled, token, loadPrinters]);

  const active = enabled && !!token && refreshInterval > 0 && (printers.length > 0 || refreshWhenEmpty);
  useEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const start = () => {
      logger.debug(`Starting printer auto-refresh (interval: ${refreshInterval}ms)`);
      timer = setInterval(() => {
        if (document.visibilityState !== 'visible') return;
        logger.debug('Auto-refreshing printer statuses');
        void loadPrinters();
      }, refreshInterval);
    };
    const onVisibility = () => {
      clearInterval(timer);
      if (document.visibilityState === 'hidden') {
        logger.debug('Pausing auto-refresh (tab inactive)');
        return;
      }
      void loadPrinters();
      start();
    };
    start();
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [active, refreshInterval, loadPrinters]);

  const deletePrinter = useCallback(
    async (id: number) => {
      const account = live.current.account;
      await deleteHubDevice(token, id, () => live.current.onUnauthorized?.());
      logger.info(`Printer ID=${id} deleted`);
      if (!live.current.mounted || live.current.account !== account) return;
      live.current.generation += 1;
      setLoading(false);
      setLoaded((now) => ({ ...now, printers: now.printers.filter((p) => p.id !== id) }));
    },
    [token],
  );

  return {
    printers,
    loading: enabled ? loading : false,
    error: enabled ? error : null,
    loadPrinters,
    refreshPrinters: loadPrinters,
    deletePrinter,
  };
}
