// What the open printer page tells the frame: the tabs it shows and what its
// filament tab is called. The frame holds the provider around sidebar and page.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface PrinterTabsValue {
  visibleTabKeys: string[] | null;
  publishVisibleTabKeys: (keys: string[] | null) => void;
  filamentTabLabel: string | null;
  publishFilamentTabLabel: (label: string | null) => void;
}

const PrinterTabsContext = createContext<PrinterTabsValue | null>(null);

const sameKeys = (a: string[] | null, b: string[] | null) => a === b || (!!a && !!b && a.length === b.length && a.every((key, index) => key === b[index]));

export function PrinterTabsProvider({ children }: { children: ReactNode }) {
  const [visibleTabKeys, setKeys] = useState<string[] | null>(null);
  const [filamentTabLabel, setLabel] = useState<string | null>(null);
  const publishVisibleTabKeys = useCallback((keys: string[] | null) => setKeys((old) => (sameKeys(old, keys) ? old : keys)), []);
  const publishFilamentTabLabel = useCallback((label: string | null) => setLabel(label), []);
  const value = useMemo(
    () => ({ visibleTabKeys, publishVisibleTabKeys, filamentTabLabel, publishFilamentTabLabel }),
    [visibleTabKeys, publishVisibleTabKeys, filamentTabLabel, publishFilamentTabLabel],
  );
  return <PrinterTabsContext.Provider value={value}>{children}</PrinterTabsContext.Provider>;
}

export function usePrinterTabsContext(): PrinterTabsValue {
  const value = useContext(PrinterTabsContext);
  if (!value) throw new Error('usePrinterTabsContext must be used within a PrinterTabsProvider');
  return value;
}

/** The tabs context when the layout provides one (the page also stands alone). */
export const useOptionalPrinterTabsContext = (): PrinterTabsValue | null => useContext(PrinterTabsContext);
