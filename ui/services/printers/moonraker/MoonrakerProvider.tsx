// One HTTP client and one socket per printer, merged into the printer data
// every panel reads through `useMoonraker`.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { MoonrakerClient, type MoonrakerMode } from './client';
import { klippyStateOf, type KlippyState } from '../status';
import { INITIAL_KLIPPY_STATE, klippyStateOfNotification } from './klipperObjects';
import { PollLedger } from './pollLedger';
import { mergeStatusUpdate, type PrinterStatus } from './printerStatus';
import { MoonrakerSocket, moonrakerSocketUrl, type SocketConfig } from './socket';
import { outputPinPwmFromQuery, subscriptionObjects } from './subscription';

export interface MoonrakerProviderProps {
  baseUrl: string;
  mode?: MoonrakerMode;
  pollInterval?: number;
  disableWebSocket?: boolean;
  getAuthToken?: () => string | null | undefined;
  getApiKey?: () => string | null | undefined;
  onAuthError?: () => void;
  resolveConnectToken?: SocketConfig['resolveConnectToken'];
  children?: ReactNode;
}

export interface MoonrakerValue {
  client: MoonrakerClient;
  ws: MoonrakerSocket | null;
  status: PrinterStatus | null;
  klippy: KlippyState;
  isConnected: boolean;
  wsConnected: boolean;
  outputPinPwm: Record<string, boolean>;
  error: string | null;
  refresh: () => Promise<void>;
  config: { baseUrl: string; mode: MoonrakerMode; pollInterval: number };
}

const MoonrakerContext = createContext<MoonrakerValue | null>(null);

export function useMoonraker(): MoonrakerValue {
  const value = useContext(MoonrakerContext);
  if (!value) throw new Error('useMoonraker must be used within <MoonrakerProvider>');
  return value;
}

const KLIPPY_EVENTS = ['notify_klippy_ready', 'notify_klippy_shutdown', 'notify_klippy_disconnected'];

export function MoonrakerProvider(props: MoonrakerProviderProps) {
  const { baseUrl, mode = 'remote', pollInterval, disableWebSocket = false, children } = props;
  const latest = useRef(props);
  latest.current = props;
  const has = { token: !!props.getAuthToken, key: !!props.getApiKey, authError: !!props.onAuthError, connect: !!props.resolveConnectToken };

  const client = useMemo(
    () =>
      new MoonrakerClient({
        baseUrl,
        mode,
        pollInterval,
        getAuthToken: has.token ? () => latest.current.getAuthToken?.() : undefined,
        getApiKey: has.key ? () => latest.current.getApiKey?.() : undefined,
        onAuthError: has.authError ? () => latest.current.onAuthError?.() : undefined,
      }),
    [baseUrl, mode, pollInterval, has.token, has.key, has.authError],
  );
  const ws = useMemo(
    () =>
      disableWebSocket
        ? null
        : new MoonrakerSocket({
            url: moonrakerSocketUrl(baseUrl),
            autoReconnect: true,
            reconnectDelay: mode === 'local' ? 1000 : 3000,
            getAuthToken: has.token ? () => latest.current.getAuthToken?.() : undefined,
            resolveConnectToken: has.connect ? () => latest.current.resolveConnectToken?.() ?? null : undefined,
          }),
    [baseUrl, mode, disableWebSocket, has.token, has.connect],
  );

  const [status, setStatus] = useState<PrinterStatus | null>(null);
  const [klippy, setKlippy] = useState<KlippyState>(INITIAL_KLIPPY_STATE);
  const [isConnected, setConnected] = useState(false);
  const [wsConnected, setWsConnected] = useState(false);
  const [outputPinPwm, setOutputPinPwm] = useState<Record<string, boolean>>({});
  const [error, setError] = useState<string | null>(null);

  const askKlippy = useCallback(async () => {
    const info = await client.getKlippyInfo();
    if (info.success) setKlippy(info.data);
  }, [client]);

  const [ledger] = useState(() => new PollLedger());

  // Until the printer has answered once, one failed try of a poll tells its state: the next poll is the retry.
  const hasAnswered = useRef(false);
  const refresh = useCallback(async () => {
    const poll = ledger.ask();
    try {
      const result = await client.getPrinterStatus(hasAnswered.current ? undefined : { maxRetries: 0 });
      if (result.success) {
        const answer = ledger.answer(poll, result.data);
        if (!answer) return;
        hasAnswered.current = true;
        setStatus(answer);
        setConnected(true);
        setError(null);
        setKlippy({ state: answer.klipperState, message: answer.klipperMessage });
      } else {
        ledger.close(poll);
        setConnected(false);
        setError(result.error || 'Failed to fetch printer status');
        await askKlippy();
      }
    } catch (failure) {
      ledger.close(poll);
      setError(failure instanceof Error && failure.message ? failure.message : 'Connection error');
    }
  }, [client, ledger, askKlippy]);

  useEffect(() => {
    setStatus(null);
    hasAnswered.current = false;
    void refresh();
    const timer = setInterval(() => void refresh(), client.pollInterval);
    return () => clearInterval(timer);
  }, [client, refresh]);

  useEffect(() => {
    if (!ws) return;
    const onConnection = (payload: unknown) => {
      const connected = (payload as { connected?: boolean })?.connected === true;
      setWsConnected(connected);
      if (!connected) return;
      void (async () => {
        let listed: string[] | null = null;
        try {
          listed = await ws.listObjects();
          const settings = await ws.queryObjects({ configfile: ['settings'] }).catch(() => null);
          if (settings) setOutputPinPwm(outputPinPwmFromQuery(settings));
        } catch {
          console.warn('[Moonraker] printer.objects.list failed; hardcoded subscription only');
        }
        await ws.subscribeObjects(subscriptionObjects(listed)).catch(() => undefined);
      })();
    };
    const onStatus = (update: unknown) => {
      const webhooks = klippyStateOf((update as { webhooks?: unknown } | null)?.webhooks);
      if (webhooks) setKlippy(webhooks);
      ledger.push(update);
      setStatus((current) => (current ? mergeStatusUpdate(current, update) : current));
    };
    const klippyHandlers = KLIPPY_EVENTS.map((event) => {
      const handler = () => {
        const state = klippyStateOfNotification(event)!;
        setKlippy((current) => (current.state === state ? current : { state, message: '' }));
        void askKlippy();
      };
      ws.on(event, handler);
      return [event, handler] as const;
    });
    ws.on('connection', onConnection);
    ws.on('status_update', onStatus);
    void ws.connect();
    return () => {
      ws.off('connection', onConnection);
      ws.off('status_update', onStatus);
      for (const [event, handler] of klippyHandlers) ws.off(event, handler);
      ws.disconnect();
      setWsConnected(false);
    };
  }, [ws, ledger, askKlippy]);

  const value = useMemo<MoonrakerValue>(
    () => ({
      client,
      ws,
      status,
      klippy,
      isConnected,
      wsConnected,
      outputPinPwm,
      error,
      refresh,
      config: { baseUrl, mode, pollInterval: client.pollInterval },
    }),
    [client, ws, status, klippy, isConnected, wsConnected, outputPinPwm, error, refresh, baseUrl, mode],
  );
  return <MoonrakerContext.Provider value={value}>{children}</MoonrakerContext.Provider>;
}
