// Printer page routes: one route id per printer record, and the paths made
// from it. Every link to a printer page, the sidebar's rows and the route's
// own lookup go through these, so a printer has one path wherever it is opened.
import type { PrinterRecord } from './printerRecord';

/** A local printer's id; a hub printer's serial when it has one, else its id. */
export function printerRouteId(printer: PrinterRecord): string {
  if (printer.source === 'local') return String(printer.id);
  const serial = printer.printer_serial;
  return typeof serial === 'string' && serial !== '' ? serial : String(printer.id);
}

/** The page of a route id, or one of its tabs; the id URL-encoded. */
export function printerPath(routeId: string, tab?: string | null): string {
  return `/printer/${encodeURIComponent(routeId)}${tab ? `/${tab}` : ''}`;
}

/** The page of a printer, or one of its tabs. */
export const printerRoute = (printer: PrinterRecord, tab?: string | null): string => printerPath(printerRouteId(printer), tab);

/** A route-id match anywhere in the list wins over a plain id match. */
export function findPrinterByRouteId<T extends PrinterRecord>(printers: T[], routeId: string): T | undefined {
  return printers.find((p) => printerRouteId(p) === routeId) ?? printers.find((p) => String(p.id) === routeId);
}
