import { useMemo, useState } from 'react';
import { readLocalPrinters, visibleTo } from './localPrinters';
import type { LocalPrinter } from './printerRecord';

/** The stored local printers as the given account sees them; `accountSub` is null while signed out. */
export function useLocalPrinters(accountSub: string | null): { localPrinters: LocalPrinter[] } {
  const [stored] = useState(readLocalPrinters);
  const localPrinters = useMemo(() => stored.map((printer) => visibleTo(printer, accountSub)), [stored, accountSub]);
  return { localPrinters };
}
