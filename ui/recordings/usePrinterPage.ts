// What the recording tabs need of the printer page: the route's printer id
// and the printer's identity for reports.
import { useParams } from 'react-router-dom';
import { usePrinterContext } from '../services/printers';
import { findPrinterByRouteId } from '../services/printers/routes';

export function usePrinterPage() {
  const { id = '' } = useParams();
  const { printers } = usePrinterContext();
  const printer = id ? findPrinterByRouteId(printers, id) : undefined;
  const record = printer as { name?: string; printer_name?: string | null; printer_serial?: string | null } | undefined;
  return {
    printerId: id,
    identity: { name: record?.printer_name ?? record?.name ?? null, serial: record?.printer_serial ?? null },
  };
}
