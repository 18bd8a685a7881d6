// The printer page's tab registry, and the provider through which the open
// printer page tells the frame which tabs it shows and what its filament tab
// is called.
import {
  Archive,
  Box,
  Camera,
  Clapperboard,
  Cog,
  Cpu,
  FileCode2,
  Film,
  FolderOpen,
  Grid3x3,
  History,
  KeyRound,
  LayoutDashboard,
  ListOrdered,
  Terminal,
  Disc3,
  type LucideIcon,
} from 'lucide-react';
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface PrinterTab {
  id: string;
  labelKey: string;
  icon: LucideIcon;
}

const tab = (id: string, icon: LucideIcon): PrinterTab => ({ id, labelKey: `printerTabs.${id || 'dashboard'}`, icon });

export const PRINTER_TABS: readonly PrinterTab[] = [
  tab('', LayoutDashboard),
  tab('reelmark', Disc3),
  tab('files', FolderOpen),
  tab('jobs', ListOrdered),
  tab('webcam', Camera),
  tab('viewer', Box),
  tab('bedmesh', Grid3x3),
  tab('spoolman', Archive),
  tab('timelapse', Clapperboard),
  tab('recordings', Film),
  tab('console', Terminal),
  tab('config', FileCode2),
  tab('history', History),
  tab('system', Cpu),
  tab('settings', Cog),
  tab('access', KeyRound),
];

export const tabKeyOf = (entry: PrinterTab) => entry.id || 'dashboard';

/** The label of a tab: the published filament label for the filament tab, else its text. */
export function tabLabelOf(entry: PrinterTab, filamentLabel: string | null, t: (key: string) => string): string {
  return entry.id === 'reelmark' && filamentLabel ? filamentLabel : t(entry.labelKey);
}

/** The registry entries whose key is listed, in registry order; all of them for no list. */
export function tabsWithKeys(keys: readonly string[] | null): readonly PrinterTab[] {
  return keys === null ? PRINTER_TABS : PRINTER_TABS.filter((entry) => keys.includes(tabKeyOf(entry)));
}

export interface PrinterTabsValue {
  visibleTabKeys: readonly string[] | null;
  publishVisibleTabKeys: (keys: readonly string[]) => void;
  filamentTabLabel: string | null;
  publishFilamentTabLabel: (label: string | null) => void;
}

const PrinterTabsContext = createContext<PrinterTabsValue | null>(null);

const sameList = (a: readonly string[] | null, b: readonly string[]) =>
  a !== null && a.length === b.length && a.every((key, index) => key === b[index]);

export function PrinterTabsProvider({ children }: { children: ReactNode }) {
  const [visibleTabKeys, setVisible] = useState<readonly string[] | null>(null);
  const [filamentTabLabel, setFilamentLabel] = useState<string | null>(null);
  const publishVisibleTabKeys = useCallback(
    (keys: readonly string[]) => setVisible((old) => (sameList(old, keys) ? old : [...keys])),
    [],
  );
  const publishFilamentTabLabel = useCallback((label: string | null) => setFilamentLabel(label), []);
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
