// The shared Bambu context: active only while a user is signed in, the
// platform gate is open and the backend's Bambu Connect status is not
// "unsupported" (never on Linux, and never with this build's backend).
// While active it lists the printers, follows their presence and runs the
// discovery; every activation is a generation, and results of calls begun in
// an older one are dropped.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAuth } from '../services/session/AuthProvider';
import { logger } from '../framework/logger';
import { createBambuApi, UNSUPPORTED, type Transport } from '../services/printers/bambu/api';
import { currentGates, type Gates } from '../services/printers/bambu/gates';
import { mayRecheck, mergePresence, placeNewFirst, REDISCOVER_MS, upsert, type BambuPrinter } from './records';
import type { ConnectStatus, ControlCommand, ControlFields, PrinterDto, ProbeDto, SeenDto } from '../services/printers/bambu/types';

export type DiscoveryError = 'bind_failed' | 'open_failed' | null;

export interface BambuContextValue {
  enabled: boolean;
  loading: boolean;
  records: PrinterDto[];
  listFailed: boolean;
  printers: BambuPrinter[];
  seen: SeenDto[];
  discoveryError: DiscoveryError;
  connectStatus: ConnectStatus;
  /** Asks the connect status again; resolves to whether the status could be read. */
  recheckConnect: () => Promise<boolean>;
  add: (serial: string, name?: string) => Promise<PrinterDto>;
  rename: (id: string, name: string) => Promise<PrinterDto>;
  remove: (id: string) => Promise<void>;
  probe: (host: string) => Promise<ProbeDto>;
  addControl: (fields: ControlFields) => Promise<PrinterDto>;
  updateCode: (id: string, code: string) => Promise<PrinterDto>;
  command: (id: string, command: ControlCommand) => Promise<void>;
}

const refuse = () => Promise.reject(UNSUPPORTED);

/** The value of an inactive provider (and of screens outside any provider). */
export const inactiveBambu: BambuContextValue = Object.freeze({
  enabled: false,
  loading: false,
  records: [],
  listFailed: false,
  printers: [],
  seen: [],
  discoveryError: null,
  connectStatus: 'unsupported',
  recheckConnect: () => Promise.resolve(false),
  add: refuse,
  rename: refuse,
  remove: refuse,
  probe: refuse,
  addControl: refuse,
  updateCode: refuse,
  command: refuse,
});

export const BambuContext = createContext<BambuContextValue>(inactiveBambu);

export function useBambu(): BambuContextValue {
  return useContext(BambuContext);
}

export interface BambuProviderProps {
  children: ReactNode;
  /** Tests only: gates in place of the page's own. */
  gates?: () => Gates;
  /** Tests only: the IPC calls. */
  transport?: Transport;
}

export function BambuProvider({ children, gates = currentGates, transport }: BambuProviderProps) {
  const { authToken } = useAuth();
  const api = useMemo(() => createBambuApi(gates, transport), [gates, transport]);
  const signedIn = Boolean(authToken) && gates().bambuEnabled;

  const [connectStatus, setConnectStatus] = useState<ConnectStatus>('checking');
  const asking = useRef<Promise<boolean> | null>(null);
  const lastAsk = useRef<number | null>(null);
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;

  const askStatus = useCallback(() => {
    if (asking.current) return asking.current;
    lastAsk.current = Date.now();
    const call = api
      .connectStatus()
      .then((status) => {
        if (signedInRef.current) setConnectStatus(status);
        return true;
      })
      .catch((error: unknown) => {
        logger.warn('Не удалось проверить Bambu Connect', error);
        return false;
      })
      .finally(() => {
        asking.current = null;
      });
    asking.current = call;
    return call;
  }, [api]);

  useEffect(() => {
    if (!signedIn) {
      setConnectStatus('checking');
      return;
    }
    void askStatus();
  }, [signedIn, askStatus]);

  useEffect(() => {
    if (!signedIn || connectStatus !== 'missing') return;
    const recheck = () => {
      if (document.visibilityState === 'hidden' || !mayRecheck(lastAsk.current, Date.now())) return;
      void askStatus();
    };
    window.addEventListener('focus', recheck);
    document.addEventListener('visibilitychange', recheck);
    return () => {
      window.removeEventListener('focus', recheck);
      document.removeEventListener('visibilitychange', recheck);
    };
  }, [signedIn, connectStatus, askStatus]);

  const enabled = signedIn && connectStatus !== 'unsupported';
  const active = enabled && connectStatus !== 'checking';

  const generation = useRef(0);
  const [loading, setLoading] = useState(false);
  const [records, setRecords] = useState<PrinterDto[]>([]);
  const [listFailed, setListFailed] = useState(false);
  const [seen, setSeen] = useState<SeenDto[]>([]);
  const [discoveryError, setDiscoveryError] = useState<DiscoveryError>(null);

  useEffect(() => {
    if (!active) return;
    const own = ++generation.current;
    const current = () => generation.current === own;
    let unlisten: (() => void) | undefined;
    let retry: ReturnType<typeof setTimeout> | undefined;
    let presenceEvents = 0;

    const discover = async () => {
      const before = presenceEvents;
      const result = await api.discover();
      if (!current()) return;
      if (presenceEvents === before) setSeen(result.devices);
      setDiscoveryError(result.error);
      if (result.error === 'bind_failed') retry = setTimeout(() => void follow(discover()), REDISCOVER_MS);
    };
    const follow = (step: Promise<void>) =>
      step.catch(() => {
        if (current()) setDiscoveryError('open_failed');
      });

    const load = async () => {
      setLoading(true);
      let listed: PrinterDto[];
      try {
        listed = await api.list();
      } catch {
        if (!current()) return;
        setListFailed(true);
        setDiscoveryError('open_failed');
        setLoading(false);
        return;
      }
      if (!current()) return;
      setRecords((known) => placeNewFirst(known, listed));
      setLoading(false);
      await follow(
        (async () => {
          const stop = await api.onPresence((devices) => {
            if (!current()) return;
            presenceEvents += 1;
            setSeen(devices);
          });
          if (!current()) return stop();
          unlisten = stop;
          await discover();
        })(),
      );
    };
    void load();

    return () => {
      // Deactivation ends the generation: calls still running are dropped.
      generation.current += 1;
      unlisten?.();
      clearTimeout(retry);
      setRecords([]);
      setSeen([]);
      setDiscoveryError(null);
      setListFailed(false);
      setLoading(false);
    };
  }, [active, api]);

  const value = useMemo<BambuContextValue>(() => {
    if (!enabled) return inactiveBambu;
    // Upserting calls keep their result only within the generation they began in.
    const upserting = async (call: Promise<PrinterDto>) => {
      const own = generation.current;
      const record = await call;
      if (generation.current !== own) throw UNSUPPORTED;
      setRecords((known) => upsert(known, record));
      return record;
    };
    return {
      enabled,
      loading,
      records,
      listFailed,
      printers: mergePresence(records, seen),
      seen,
      discoveryError,
      connectStatus,
      recheckConnect: askStatus,
      add: (serial, name) => upserting(api.addSend(serial, name)),
      rename: (id, name) => upserting(api.rename(id, name)),
      addControl: (fields) => upserting(api.addControl(fields)),
      updateCode: (id, code) => upserting(api.updateCode(id, code)),
      remove: async (id) => {
        const own = generation.current;
        await api.remove(id);
        if (generation.current === own) setRecords((known) => known.filter((record) => record.id !== id));
      },
      probe: (host) => api.probe(host),
      command: (id, command) => api.command(id, command),
    };
  }, [enabled, loading, records, listFailed, seen, discoveryError, connectStatus, askStatus, api]);

  return <BambuContext.Provider value={value}>{children}</BambuContext.Provider>;
}
