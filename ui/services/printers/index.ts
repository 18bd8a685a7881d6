export { PrinterProvider, usePrinterContext } from './PrinterProvider';
export type { PrinterContextValue } from './PrinterProvider';
export { LOCAL_PRINTERS_KEY, readLocalPrinters } from './localPrinters';
export { useLocalPrinters } from './useLocalPrinters';
export type { CompanionCard, HubPrinter, LocalPrinter, PrinterRecord } from './printerRecord';
