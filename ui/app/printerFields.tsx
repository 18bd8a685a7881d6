// The printer-context fields the frame reads. The printer list comes from the
// fleet's provider; the dialog flags and the printer click are taken from it
// too once it offers them, and are kept here until then.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { usePrinterContext } from '../services/printers/PrinterProvider';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerRoute } from '../services/printers/routes';

export interface LayoutPrinterFields {
  printers: PrinterRecord[];
  showPrinterRegistration: boolean;
  setShowPrinterRegistration: (open: boolean) => void;
  remoteDialog: unknown;
  diagnosticsPrinter: PrinterRecord | null;
  setDiagnosticsPrinter: (printer: PrinterRecord | null) => void;
  refreshPrinters: () => void;
  handlePrinterClick: (printer: PrinterRecord) => void;
}

const FieldsContext = createContext<LayoutPrinterFields | null>(null);

export function PrinterFieldsProvider({ children }: { children: ReactNode }) {
  const context = usePrinterContext() as ReturnType<typeof usePrinterContext> & Partial<LayoutPrinterFields>;
  const navigate = useNavigate();
  const [showPrinterRegistration, setShowPrinterRegistration] = useState(false);
  const [diagnosticsPrinter, setDiagnosticsPrinter] = useState<PrinterRecord | null>(null);
  const openPage = useCallback((printer: PrinterRecord) => navigate(printerRoute(printer)), [navigate]);
  const refresh = useCallback(() => {}, []);
  const value = useMemo<LayoutPrinterFields>(
    () => ({
      printers: context.printers,
      showPrinterRegistration: context.showPrinterRegistration ?? showPrinterRegistration,
      setShowPrinterRegistration: context.setShowPrinterRegistration ?? setShowPrinterRegistration,
      remoteDialog: context.remoteDialog ?? null,
      diagnosticsPrinter: context.diagnosticsPrinter ?? diagnosticsPrinter,
      setDiagnosticsPrinter: context.setDiagnosticsPrinter ?? setDiagnosticsPrinter,
      refreshPrinters: context.refreshPrinters ?? refresh,
      handlePrinterClick: context.handlePrinterClick ?? openPage,
    }),
    [context, showPrinterRegistration, diagnosticsPrinter, refresh, openPage],
  );
  return <FieldsContext.Provider value={value}>{children}</FieldsContext.Provider>;
}

export function usePrinterFields(): LayoutPrinterFields {
  const value = useContext(FieldsContext);
  if (!value) throw new Error('usePrinterFields must be used within PrinterFieldsProvider');
  return value;
}
