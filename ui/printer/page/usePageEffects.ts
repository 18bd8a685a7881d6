// Effects the connected printer page runs besides its panels: re-resolving the
// endpoint while the printer is unreachable, probing a cloud printer's
// companion, and detecting the printer's catalogue model.
import { useEffect, useRef, useState } from 'react';
import { logger } from '../../framework/logger';
import { resolvePrinterEndpoint, type Endpoint, type EndpointTarget, type ResolveOptions } from '../../services/printers/moonraker/endpoint';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { COMPANION_PROBE_ATTEMPTS, COMPANION_PROBE_GAP_MS, probeCompanion, type CompanionCard } from '../../services/printers/page/companion';
import { hasAutoModelKey, writeAutoModelKey } from '../../services/printers/autoModelKeys';
import { loadPrinterCatalog } from '../../services/printers/catalog';
import { matchCatalogModel } from './modelDetection';

export const ENDPOINT_WATCH_MS = 15000;

/** While the HTTP client is not connected, re-resolves the endpoint every 15 s and reports a new port. */
export function useEndpointWatcher(target: EndpointTarget, endpoint: Endpoint, options: () => ResolveOptions, onChange: (next: Endpoint) => void): void {
  const { isConnected } = useMoonraker();
  const latest = useRef({ target, endpoint, options, onChange });
  latest.current = { target, endpoint, options, onChange };
  useEffect(() => {
    if (isConnected) return;
    let running = false;
    const timer = setInterval(() => {
      if (running) return;
      running = true;
      const { target: current, options: optionsOf } = latest.current;
      void resolvePrinterEndpoint(current, { ...optionsOf(), force: true })
        .then((result) => {
          const { endpoint: old, onChange: report } = latest.current;
          if (result.status !== 'ok' || result.endpoint.port === old.port) return;
          logger.info(`[PrinterPage] endpoint changed: :${old.port} → :${result.endpoint.port}`);
          report(result.endpoint);
        })
        .finally(() => {
          running = false;
        });
    }, ENDPOINT_WATCH_MS);
    return () => clearInterval(timer);
  }, [isConnected]);
}

/** The first card the companion of `host` gives in four tries, 15 s apart; probing only when `enabled`. */
export function useCompanionProbe(host: string, enabled: boolean): CompanionCard | null {
  const [card, setCard] = useState<CompanionCard | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = async (left: number) => {
      const answer = await probeCompanion(host);
      if (stopped) return;
      if (answer) return setCard(answer);
      if (left > 1) timer = setTimeout(() => void attempt(left - 1), COMPANION_PROBE_GAP_MS);
    };
    void attempt(COMPANION_PROBE_ATTEMPTS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [host, enabled]);
  return card;
}

/** Asks the printer who it is and stores the catalogue model it matches, once per printer. */
export function useModelDetection(printerId: string | null, hubToken: string | null): void {
  const { client } = useMoonraker();
  useEffect(() => {
    if (!printerId || hasAutoModelKey(printerId)) return;
    let current = true;
    void (async () => {
      const catalog = await loadPrinterCatalog(hubToken);
      if (!catalog || !current || hasAutoModelKey(printerId)) return;
      const identity = await client.getPrinterIdentity();
      if (!identity || !current) return;
      writeAutoModelKey(printerId, matchCatalogModel(identity, catalog));
    })().catch(() => undefined);
    return () => {
      current = false;
    };
  }, [printerId, client, hubToken]);
}
