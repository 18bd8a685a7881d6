// The printer list of the provider: local printers first, each with the model
// key of its linked hub device and, when the LAN no longer reaches it, a
// target through the VPN; then the hub devices no local printer links to.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { HubPrinter, LocalPrinter, PrinterRecord } from '../printerRecord';
import { isIPv4Address } from '../../hub/printerNetwork';
import { COMPANION_PROXY_PORT, resolvePrinterEndpoint } from './resolve';
import { LINKED_PRINTER_PROXY, vpnAddressOf, type EndpointTarget } from './target';
import { inRoutes } from './vpnRoutes';

const WATCH_INTERVAL_MS = 15_000;
const VPN_RETRY_MS = 30_000;

export interface PrinterVpn {
  connected: boolean;
  /** The VPN's authorised address list. */
  allowedIps: readonly string[];
  /** The last connect for printers failed. */
  printersFailed: boolean;
  connectForPrinter?: () => void;
}

export type MergedLocalPrinter = LocalPrinter & { printerVpnFailed?: boolean; [LINKED_PRINTER_PROXY]?: EndpointTarget };

interface Decision {
  needsVpn: boolean;
  proxy: EndpointTarget | null;
}

export function linkDecision(printer: LocalPrinter, hub: HubPrinter | undefined, unreachable: boolean, vpn: PrinterVpn): Decision {
  const none = { needsVpn: false, proxy: null };
  if (!unreachable || !hub) return none;
  const vpnIp = vpnAddressOf(hub.vpn);
  const address = vpnIp ?? (typeof hub.client_ip === 'string' ? hub.client_ip : null);
  if (!address || !isIPv4Address(address) || address === printer.host) return none;
  if (!vpn.connected) return { needsVpn: true, proxy: null };
  if (address !== vpnIp && !inRoutes(address, vpn.allowedIps)) return none;
  return { needsVpn: false, proxy: { source: 'cloud', host: address, deviceId: hub.id, port: COMPANION_PROXY_PORT, credentials: null } };
}

export function mergePrinters(local: readonly LocalPrinter[], hub: readonly HubPrinter[], unreachable: ReadonlySet<string>, vpn: PrinterVpn): PrinterRecord[] {
  const byId = new Map(hub.map((p) => [p.id, p]));
  const linked = new Set<number>();
  const merged: PrinterRecord[] = local.map((printer) => {
    const device = printer.hubDeviceId !== undefined ? byId.get(printer.hubDeviceId) : undefined;
    if (printer.hubDeviceId !== undefined) linked.add(printer.hubDeviceId);
    const { needsVpn, proxy } = linkDecision(printer, device, unreachable.has(printer.id), vpn);
    const record: MergedLocalPrinter = { ...printer, printerVpnFailed: needsVpn && vpn.printersFailed };
    if (device) record.printer_model_key = device.printer_model_key;
    if (proxy) record[LINKED_PRINTER_PROXY] = proxy;
    return record;
  });
  return [...merged, ...hub.filter((p) => !linked.has(p.id))];
}

/** Ids of the linked local printers whose LAN address stopped answering, checked every 15 s while visible. */
function useUnreachableLinked(local: readonly LocalPrinter[], hub: readonly HubPrinter[]): Set<string> {
  const [unreachable, setUnreachable] = useState<Set<string>>(() => new Set());
  const hubIds = new Set(hub.map((p) => p.id));
  const watched = local.filter((p) => p.hubDeviceId !== undefined && hubIds.has(p.hubDeviceId)).map((p) => ({ id: p.id, host: p.host, port: p.port }));
  const watchKey = JSON.stringify(watched);
  useEffect(() => {
    const list: { id: string; host: string; port: number | null }[] = JSON.parse(watchKey);
    setUnreachable(new Set());
    if (!list.length) return;
    let running = false;
    let stopped = false;
    const pass = async () => {
      if (running || document.visibilityState === 'hidden') return;
      running = true;
      const answers = await Promise.all(list.map((p) => resolvePrinterEndpoint({ source: 'local', host: p.host, port: p.port, credentials: null }, { force: true })));
      running = false;
      if (!stopped) setUnreachable(new Set(list.filter((_, i) => answers[i]!.status === 'unreachable').map((p) => p.id)));
    };
    void pass();
    const timer = setInterval(() => void pass(), WATCH_INTERVAL_MS);
    const onVisible = () => void pass();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      stopped = true;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [watchKey]);
  return unreachable;
}

export function useMergedPrinters(local: readonly LocalPrinter[], hub: readonly HubPrinter[], vpn: PrinterVpn): PrinterRecord[] {
  const unreachable = useUnreachableLinked(local, hub);
  const printers = useMemo(() => mergePrinters(local, hub, unreachable, vpn), [local, hub, unreachable, vpn]);
  const needsVpn = printers.some(
    (p) =>
      p.source === 'local' &&
      linkDecision(
        p,
        hub.find((h) => h.id === p.hubDeviceId),
        unreachable.has(p.id),
        vpn,
      ).needsVpn,
  );
  const connect = useRef(vpn.connectForPrinter);
  connect.current = vpn.connectForPrinter;
  useEffect(() => {
    if (!needsVpn) return;
    const ask = () => {
      if (document.visibilityState === 'visible') connect.current?.();
    };
    ask();
    const timer = setInterval(ask, VPN_RETRY_MS);
    return () => clearInterval(timer);
  }, [needsVpn]);
  return printers;
}
