// Slot of the printer diagnostics dialog, filled by the printer feature's dialog.
export { default, type PrinterDiagnosticsModalProps } from '../../printer/widgets/PrinterDiagnosticsModal';
