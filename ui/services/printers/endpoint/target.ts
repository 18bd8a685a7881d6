// The endpoint target of a printer record: what endpoint resolution probes.
import type { PrinterCredentials } from '../credentials/store';

export interface EndpointTarget {
  source: 'local' | 'cloud';
  host: string;
  port: number | null;
  credentials: PrinterCredentials | null;
  deviceId?: number;
  printerToken?: string;
}

/** Key of the target that replaces a linked local printer's own address while the LAN does not reach it. */
export const LINKED_PRINTER_PROXY: unique symbol = Symbol('linked printer proxy');

interface TargetSource {
  source: string;
  id: unknown;
  host?: unknown;
  port?: unknown;
  client_ip?: unknown;
  vpn?: unknown;
  hubDeviceId?: unknown;
  [LINKED_PRINTER_PROXY]?: EndpointTarget;
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const positiveId = (value: unknown) => (Number.isSafeInteger(value) && (value as number) > 0 ? (value as number) : null);

/** The `ip_address` of a hub printer's `vpn` object, when a non-empty text. */
export function vpnAddressOf(vpn: unknown): string | null {
  return typeof vpn === 'object' && vpn !== null ? text((vpn as { ip_address?: unknown }).ip_address) : null;
}

export function printerTarget(printer: TargetSource | null | undefined): EndpointTarget | null {
  if (!printer) return null;
  if (printer.source === 'local') {
    const proxy = printer[LINKED_PRINTER_PROXY];
    if (proxy) return proxy;
    const host = text(printer.host);
    if (!host) return null;
    return { host, port: typeof printer.port === 'number' && printer.port ? printer.port : null, source: 'local', credentials: null };
  }
  const vpnIp = vpnAddressOf(printer.vpn);
  const host = vpnIp ?? text(printer.client_ip);
  if (!host) return null;
  const target: EndpointTarget = { host, port: null, source: 'cloud', credentials: null };
  const deviceId = positiveId(printer.id);
  if (vpnIp && deviceId !== null) target.deviceId = deviceId;
  return target;
}

/** A local printer's hub link or a hub printer's id, when a positive safe integer. */
export function hubDeviceIdOf(printer: TargetSource | null | undefined): number | null {
  if (!printer) return null;
  return positiveId(printer.source === 'local' ? printer.hubDeviceId : printer.id);
}

/** The target of a printer kept on this computer, with its stored credentials. */
export function localEndpointTarget(
  printer: { host: string; port: number | null },
  creds: { credentials: PrinterCredentials | null; printerToken: string | null },
): EndpointTarget {
  return {
    source: 'local',
    host: printer.host,
    port: printer.port,
    credentials: creds.credentials,
    ...(creds.printerToken ? { printerToken: creds.printerToken } : {}),
  };
}
