// The printer list every fleet screen reads. For now it holds the printers
// kept on this computer; hub devices join it with the hub device loader.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useAuth } from '../account/AuthProvider';
import { decodeJwtPayload } from '../account/token';
import type { LocalPrinter, PrinterRecord } from './printerRecord';
import { useLocalPrinters } from './useLocalPrinters';

export interface PrinterContextValue {
  accountSub: string | null;
  localPrinters: LocalPrinter[];
  printers: PrinterRecord[];
}

const PrinterContext = createContext<PrinterContextValue | null>(null);

function subOf(userInfo: unknown): string | null {
  const sub = typeof userInfo === 'object' && userInfo !== null ? (userInfo as { sub?: unknown }).sub : undefined;
  return typeof sub === 'string' && sub !== '' ? sub : null;
}

export function PrinterProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated, userInfo, authToken } = useAuth();
  // The account is the token's subject when the user information does not name it.
  const accountSub = isAuthenticated ? (subOf(userInfo) ?? subOf(authToken ? decodeJwtPayload(authToken) : null)) : null;
  const { localPrinters } = useLocalPrinters(accountSub);
  const value = useMemo(() => ({ accountSub, localPrinters, printers: localPrinters }), [accountSub, localPrinters]);
  return <PrinterContext.Provider value={value}>{children}</PrinterContext.Provider>;
}

export function usePrinterContext(): PrinterContextValue {
  const value = useContext(PrinterContext);
  if (!value) throw new Error('usePrinterContext must be used within PrinterProvider');
  return value;
}
