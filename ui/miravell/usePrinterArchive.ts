// One printer's recordings for the review page, through its own endpoint
// resolution and Moonraker client (a hub printer through its VPN or client
// address), read again on refresh and when the VPN comes or goes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../services/session/AuthProvider';
import type { LocalPrinter, PrinterRecord } from '../services/printers';
import { MoonrakerClient } from '../services/printers/moonraker/client';
import { endpointBearerToken, localEndpointTarget, printerBaseUrl, printerTarget, resolvePrinterEndpoint, type EndpointTarget } from '../services/printers/moonraker/endpoint';
import { usePrinterCredentials } from '../services/printers/credentials/usePrinterCredentials';
import { backendApi } from '../services/hub/backendApi';
import { printerRouteId } from '../services/printers/routes';
import { useVPNStatus } from '../services/vpn';
import { useSameValue } from '../kit/useSameValue';
import { readArchive, type ArchiveResult } from './archive';

export function usePrinterArchive(printer: PrinterRecord | null) {
  const { i18n } = useTranslation();
  const { authToken, refreshAuth } = useAuth();
  const local = printer?.source === 'local' ? (printer as LocalPrinter) : null;
  const creds = usePrinterCredentials(local?.id ?? null, local ? printerBaseUrl(local.host, local.port) : null);
  const [result, setResult] = useState<ArchiveResult | null>(null);
  const [client, setClient] = useState<MoonrakerClient | null>(null);
  const [counter, setCounter] = useState(0);
  const forced = useRef(false);
  const vpnConnected = useVPNStatus().status.connected;
  const printerId = printer ? printerRouteId(printer) : '';
  const target: EndpointTarget | null = useSameValue(local ? localEndpointTarget(local, creds) : printerTarget(printer));
  const hasPrinter = printer !== null;
  const localId = local?.id ?? null;
  const host = target?.host ?? '';
  const kind = target?.source ?? '';

  useEffect(() => {
    setResult(null);
    setClient(null);
  }, [printerId, host, kind]);

  useEffect(() => {
    if (!hasPrinter) return;
    if (!target) {
      setResult({ kind: 'unavailable' });
      return;
    }
    if (localId !== null && !creds.ready) return;
    let current = true;
    const controller = new AbortController();
    const force = forced.current;
    forced.current = false;
    (async () => {
      const paired = localId !== null ? await backendApi.getPairedToken(localId).catch(() => null) : null;
      const pairedToken = typeof paired === 'string' && paired ? paired : null;
      const resolved = await resolvePrinterEndpoint(target, { getAuthToken: () => authToken, getPairedToken: () => pairedToken, force });
      if (resolved.status !== 'ok') return { result: { kind: resolved.status === 'unauthorized' ? 'unauthorized' : 'unavailable' } as ArchiveResult, client: null };
      const port = resolved.endpoint.port;
      const made = new MoonrakerClient({
        baseUrl: resolved.endpoint.baseUrl,
        mode: localId !== null ? 'local' : 'remote',
        getAuthToken: () => endpointBearerToken(target, port, { cloud: authToken, paired: pairedToken, printer: target.printerToken ?? null }),
        getApiKey: () => (target.credentials?.kind === 'apiKey' ? target.credentials.apiKey : null),
      });
      const archive = await readArchive((path, init) => made.fetch(path, init), printerId, i18n.language, controller.signal);
      return { result: archive, client: made };
    })()
      .catch(() => ({ result: { kind: 'unavailable' } as ArchiveResult, client: null }))
      .then((read) => {
        if (!current) return;
        setResult(read.result);
        setClient(read.client);
      });
    return () => {
      current = false;
      controller.abort();
    };
  }, [hasPrinter, localId, printerId, target, creds.ready, authToken, vpnConnected, i18n.language, counter]);

  const refresh = useCallback(async () => {
    if (result?.kind === 'unauthorized') {
      if (local) await creds.renew();
      else await refreshAuth();
    }
    forced.current = true;
    setCounter((n) => n + 1);
  }, [result, local, creds, refreshAuth]);
  const reread = useCallback(() => setCounter((n) => n + 1), []);

  return { result, client, refresh, reread, printerId, hubPrinter: !!printer && !local, vpnConnected };
}
