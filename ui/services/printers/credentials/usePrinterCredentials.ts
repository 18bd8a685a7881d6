// The credentials of one local printer and, for account printers, a login
// token obtained on every load. A load overtaken by new inputs changes nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { accountLogin, probeAuthKind, refreshAccountToken } from '../moonraker/moonrakerAuth';
import { getPrinterCredentials, type PrinterCredentials } from './store';

export interface PrinterCredentialsState {
  credentials: PrinterCredentials | null;
  printerToken: string | null;
  ready: boolean;
  reload: () => void;
  renew: () => Promise<void>;
}

export function usePrinterCredentials(key: string | null, baseUrl: string | null): PrinterCredentialsState {
  const [credentials, setCredentials] = useState<PrinterCredentials | null>(null);
  const [printerToken, setPrinterToken] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const [counter, setCounter] = useState(0);
  const session = useRef({ refreshToken: null as string | null, source: 'moonraker', credentials: null as PrinterCredentials | null });

  useEffect(() => {
    let current = true;
    session.current = { refreshToken: null, source: 'moonraker', credentials: null };
    if (!key || !baseUrl) {
      setCredentials(null);
      setPrinterToken(null);
      setReady(true);
      return;
    }
    setReady(false);
    void (async () => {
      const record = await getPrinterCredentials(key);
      if (!current) return;
      let token: string | null = null;
      if (record?.kind === 'account') {
        const { source } = await probeAuthKind(baseUrl);
        if (!current) return;
        session.current.source = source;
        const login = await accountLogin(baseUrl, record, source);
        if (!current) return;
        token = login?.token ?? null;
        session.current.refreshToken = login?.refreshToken ?? null;
      }
      session.current.credentials = record;
      setCredentials(record);
      setPrinterToken(token);
      setReady(true);
    })();
    return () => {
      current = false;
    };
  }, [key, baseUrl, counter]);

  const reload = useCallback(() => setCounter((value) => value + 1), []);

  const renew = useCallback(async () => {
    const record = session.current.credentials;
    if (!baseUrl || record?.kind !== 'account') return;
    if (session.current.refreshToken) {
      const token = await refreshAccountToken(baseUrl, session.current.refreshToken);
      if (token) {
        setPrinterToken(token);
        return;
      }
    }
    const login = await accountLogin(baseUrl, record, session.current.source);
    session.current.refreshToken = login?.refreshToken ?? null;
    setPrinterToken(login?.token ?? null);
  }, [baseUrl]);

  return { credentials, printerToken, ready, reload, renew };
}
