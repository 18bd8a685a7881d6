// The printer user's login for the enrollment's SSH hint, read from the path
// of Klipper's checkout that the printer reports; null when it cannot be read.
import { useEffect, useState } from 'react';
import { usePrinterCredentials } from '../services/printers/credentials/usePrinterCredentials';
import { endpointBearerToken, localEndpointTarget, printerBaseUrl, resolvePrinterEndpoint } from '../services/printers/moonraker/endpoint';
import { backendApi } from '../services/hub/backendApi';
import { loginFromKlipperPath } from './enrollment';

export const LOGIN_READ_LIMIT_MS = 8_000;

export function useSshLogin(printer: { id: string; host: string; port: number | null }): string | null {
  const { id, host, port: printerPort } = printer;
  const { ready, credentials, printerToken } = usePrinterCredentials(id, printerBaseUrl(host, printerPort));
  const [login, setLogin] = useState<string | null>(null);
  useEffect(() => {
    if (!ready) return;
    const abort = new AbortController();
    const limit = setTimeout(() => abort.abort(), LOGIN_READ_LIMIT_MS);
    const read = async () => {
      const paired = await backendApi.getPairedToken(id).catch(() => null);
      const target = localEndpointTarget({ host, port: printerPort }, { credentials, printerToken });
      const resolved = await resolvePrinterEndpoint(target, { getPairedToken: () => paired });
      if (resolved.status !== 'ok' || abort.signal.aborted) return;
      const { baseUrl, port } = resolved.endpoint;
      const headers: Record<string, string> = {};
      const bearer = endpointBearerToken(target, port, { cloud: null, paired, printer: printerToken });
      if (bearer) headers.Authorization = `Bearer ${bearer}`;
      if (credentials?.kind === 'apiKey') headers['X-Api-Key'] = credentials.apiKey;
      const response = await fetch(`${baseUrl}/printer/info`, { headers, signal: abort.signal });
      if (!response.ok) return;
      const body = (await response.json()) as { result?: { klipper_path?: unknown } } | null;
      const name = loginFromKlipperPath(body?.result?.klipper_path);
      if (!abort.signal.aborted && name) setLogin(name);
    };
    read()
      .catch(() => undefined)
      .finally(() => clearTimeout(limit));
    return () => {
      abort.abort();
      clearTimeout(limit);
    };
  }, [ready, credentials, printerToken, id, host, printerPort]);
  return login;
}
