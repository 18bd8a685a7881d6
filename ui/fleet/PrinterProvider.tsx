// Frame of the printer list provider: gives the list the shell reads.
// The list itself (local printers, hub devices, merging) lands with the fleet screens.
import { createContext, useContext, type ReactNode } from 'react';
import type { PrinterRecord } from './printerRecord';

export interface PrinterContextValue {
  printers: PrinterRecord[];
}

const PrinterContext = createContext<PrinterContextValue | null>(null);
const EMPTY: PrinterContextValue = { printers: [] };

export function PrinterProvider({ children }: { children: ReactNode }) {
  return <PrinterContext.Provider value={EMPTY}>{children}</PrinterContext.Provider>;
}

export function usePrinterContext(): PrinterContextValue {
  const value = useContext(PrinterContext);
  if (!value) throw new Error('usePrinterContext must be used within PrinterProvider');
  return value;
}
