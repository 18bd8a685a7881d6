// The hub's printer catalogue, kept in local storage for when the hub cannot be reached.
import { hubGet } from '../../shell/apiClient';
import { logger } from '../../shell/logger';
import { catalogOf, type PrinterCatalog } from './modelDetection';

export const CATALOG_CACHE_KEY = 'kelvora:printer-catalog';

function cachedCatalog(): PrinterCatalog | null {
  try {
    return catalogOf(JSON.parse(localStorage.getItem(CATALOG_CACHE_KEY) ?? 'null'));
  } catch {
    return null;
  }
}

/** The catalogue from the hub, else the cached copy, else null. */
export async function loadPrinterCatalog(token: string | null): Promise<PrinterCatalog | null> {
  if (!token) return cachedCatalog();
  try {
    const answer = await hubGet<unknown>('/api/printer-catalog', token);
    const catalog = catalogOf(answer);
    if (catalog) localStorage.setItem(CATALOG_CACHE_KEY, JSON.stringify(answer));
    return catalog ?? cachedCatalog();
  } catch (error) {
    logger.warn('[printer-catalog] hub unreachable, using the cached catalogue', error);
    return cachedCatalog();
  }
}
