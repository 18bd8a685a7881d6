// The hub's filament catalogue as the receiving form and the spool picker
// read it: loaded once per sign-in token and kept for the run.
import { useEffect, useState } from 'react';
import { Unavailable } from '../hub/errors';
import { listFilamentCatalog, type CatalogFilament } from './inventoryApi';

const catalogs = new Map<string, Promise<CatalogFilament[] | Unavailable>>();

/** The filament catalogue, loaded once per token. */
export function useFilamentCatalog(token: string): CatalogFilament[] | Unavailable | null {
  const [catalog, setCatalog] = useState<CatalogFilament[] | Unavailable | null>(null);
  useEffect(() => {
    let live = true;
    if (!catalogs.has(token))
      catalogs.set(
        token,
        listFilamentCatalog(token).catch(() => Unavailable),
      );
    void catalogs.get(token)!.then((answer) => live && setCatalog(answer));
    return () => {
      live = false;
    };
  }, [token]);
  return catalog;
}
