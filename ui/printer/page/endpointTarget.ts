// The endpoint target of a printer record: where the page looks for its Moonraker.
import type { PrinterRecord } from '../../fleet';
import type { EndpointTarget } from '../moonraker/endpoint';

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The hub device id of a record: a local record's link or a hub printer's id, when a positive integer. */
export function hubDeviceIdOf(printer: { source: string; id: unknown; hubDeviceId?: unknown }): number | null {
  const id = printer.source === 'local' ? printer.hubDeviceId : printer.id;
  return typeof id === 'number' && Number.isSafeInteger(id) && id > 0 ? id : null;
}

/** The printer a route id names: the first whose id, or serial, is that text. */
export function printerOfRoute<T extends { id: unknown; printer_serial?: unknown }>(printers: readonly T[], routeId: string): T | undefined {
  return printers.find((record) => String(record.id) === routeId || (record.printer_serial != null && String(record.printer_serial) === routeId));
}

export function endpointTargetOf(printer: PrinterRecord): EndpointTarget | null {
  if (printer.source === 'local') return { source: 'local', host: printer.host, port: printer.port ?? null, credentials: null };
  const vpn = printer.vpn && typeof printer.vpn === 'object' ? (printer.vpn as { ip_address?: unknown }) : null;
  const vpnAddress = text(vpn?.ip_address);
  const host = vpnAddress ?? text(printer.client_ip);
  if (!host) return null;
  return { source: 'cloud', host, port: null, credentials: null, ...(vpnAddress ? { deviceId: printer.id } : {}) };
}
