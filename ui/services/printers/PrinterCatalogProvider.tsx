// The printer model catalogue for every screen, loaded with the access token;
// without a token (or after a failed load) the index is null.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAuth } from '../session/AuthProvider';
import { buildModelIndex, loadPrinterCatalog, type CatalogIndex } from './catalog';

export interface CatalogContextValue {
  index: CatalogIndex | null;
  loading: boolean;
  reload: () => void;
}

const CatalogContext = createContext<CatalogContextValue | null>(null);
const OUTSIDE: CatalogContextValue = { index: null, loading: false, reload: () => {} };

export function PrinterCatalogProvider({ children }: { children: ReactNode }) {
  const { authToken } = useAuth();
  const [index, setIndex] = useState<CatalogIndex | null>(null);
  const [loading, setLoading] = useState(false);
  const [round, setRound] = useState(0);
  const load = useRef(0);

  useEffect(() => {
    const mine = ++load.current;
    if (!authToken) {
      setIndex(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    void loadPrinterCatalog(authToken).then((catalog) => {
      if (mine !== load.current) return;
      setIndex(catalog ? buildModelIndex(catalog) : null);
      setLoading(false);
    });
  }, [authToken, round]);

  const reload = useCallback(() => setRound((n) => n + 1), []);
  const value = useMemo(() => ({ index, loading, reload }), [index, loading, reload]);
  return <CatalogContext.Provider value={value}>{children}</CatalogContext.Provider>;
}

export const usePrinterCatalog = (): CatalogContextValue => useContext(CatalogContext) ?? OUTSIDE;
