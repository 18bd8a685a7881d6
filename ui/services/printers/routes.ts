// Printer page routes: one text id per printer record.
import type { PrinterRecord } from './printerRecord';

export function printerRouteId(printer: PrinterRecord): string {
  if (printer.source === 'local') return String(printer.id);
  const serial = printer.printer_serial;
  return typeof serial === 'string' && serial !== '' ? serial : String(printer.id);
}

/** The page of a route id, or one of its tabs; the id URL-encoded. */
export function printerPath(routeId: string, tab?: string | null): string {
  return `/printer/${encodeURIComponent(routeId)}${tab ? `/${tab}` : ''}`;
}

export function printerRoute(printer: PrinterRecord): string {
  return `/printer/${printerRouteId(printer)}`;
}

/** A route-id match anywhere in the list wins over a plain id match. */
export function findPrinterByRouteId<T extends PrinterRecord>(printers: T[], routeId: string): T | undefined {
  return printers.find((p) => printerRouteId(p) === routeId) ?? printers.find((p) => String(p.id) === routeId);
}
