// The printers an order can go to: the user's printers that have a hub device.
import type { PrinterRecord } from '../../services/printers';
import type { Candidate } from './dialogModel';
import { fleetDisplayName } from '../../services/printers/fleetModel';
import { hubDeviceIdOf } from '../../services/printers/endpoint';

export function candidatesOf(printers: readonly PrinterRecord[]): Candidate[] {
  const result: Candidate[] = [];
  for (const printer of printers) {
    const deviceId = hubDeviceIdOf(printer);
    if (deviceId === null) continue;
    const key = [printer.printer_model_key, printer.catalogModelKey].find((v): v is string => typeof v === 'string' && v !== '') ?? null;
    result.push({ id: printer.id, deviceId, name: fleetDisplayName(printer), modelKey: key });
  }
  return result;
}
