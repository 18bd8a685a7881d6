// The endpoint target of a printer record: where the page looks for its Moonraker.
export { hubDeviceIdOf, printerTarget as endpointTargetOf } from '../endpoint';

/** The printer a route id names: the first whose id, or serial, is that text. */
export function printerOfRoute<T extends { id: unknown; printer_serial?: unknown }>(printers: readonly T[], routeId: string): T | undefined {
  return printers.find((record) => String(record.id) === routeId || (record.printer_serial != null && String(record.printer_serial) === routeId));
}
