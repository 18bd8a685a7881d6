// The printer catalogue the print dialog matches file models against. The
// application's catalogue provider fills it; without one it is empty.
import type { CatalogIndexLike } from '../../services/gcode/toolpath/matcher';

export interface CatalogView {
  index: CatalogIndexLike | null;
  loading: boolean;
}

export const usePrinterCatalog = (): CatalogView => ({ index: null, loading: false });
