export { PrinterProvider, usePrinterContext } from './PrinterProvider';
export type { PrinterContextValue } from './PrinterProvider';
export type { HubPrinter, LocalPrinter, PrinterRecord } from './printerRecord';
