// Slot of the printer diagnostics dialog; the printer feature fills it.
import type { PrinterRecord } from '../../fleet/printerRecord';

export interface PrinterDiagnosticsModalProps {
  isOpen: boolean;
  printer: PrinterRecord | null;
  printerIp: string;
  printerSerial: string;
  printerName: string;
  onClose: () => void;
}

export default function PrinterDiagnosticsModal(_props: PrinterDiagnosticsModalProps) {
  return null;
}
