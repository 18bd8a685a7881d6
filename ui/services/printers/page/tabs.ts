// The printer page's tabs: what a tab is, the path rules, and which tabs a
// printer hides. The table itself is the app's (app/printerTabs.ts).
import type { LucideIcon } from 'lucide-react';
import type { ComponentType } from 'react';

/** What every tab's content is given. */
export interface TabContentProps {
  /** The printer's serial, else its id. */
  printerId: string;
  /** The hub device id, else the printer id. */
  deviceId: string | number;
  isLocal: boolean;
  printerName: string | null;
}

type TabModule = { default: ComponentType<TabContentProps> };

export interface PrinterTab {
  /** Null for the dashboard, whose route has no tab segment. */
  id: string | null;
  labelKey: string;
  /** Takes the whole page height instead of scrolling. */
  fullHeight: boolean;
  icon: LucideIcon;
  load: () => Promise<TabModule>;
}

export const DASHBOARD_TAB = 'dashboard';

/** Tab keys a printer path may name; "calibration" is read but always hidden. */
export const URL_TAB_KEYS: readonly string[] = [
  'files',
  'history',
  'console',
  'settings',
  'reelmark',
  'jobs',
  'webcam',
  'viewer',
  'bedmesh',
  'calibration',
  'config',
  'system',
  'spoolman',
  'timelapse',
  'recordings',
  'access',
];

export const tabKeyOf = (tab: PrinterTab): string => tab.id ?? DASHBOARD_TAB;

/** The tab a printer path names, or null (the dashboard). */
export function parsePrinterTab(path: string): string | null {
  const segment = /^\/printer\/[^/]+\/(\w+)$/.exec(path)?.[1];
  return segment && URL_TAB_KEYS.includes(segment) ? segment : null;
}

/** The label text of a tab: the detected filament system names the Reelmark tab. */
export function tabLabel(tab: PrinterTab, translate: (key: string) => string, filamentTabLabel: string | null): string {
  return tab.id === 'reelmark' && filamentTabLabel ? filamentTabLabel : translate(tab.labelKey);
}

/** The page header carries the tab bar unless the pinned sidebar shows the tabs. */
export const headerShowsTabs = (sidebar: { pinned: boolean; isMobile: boolean }): boolean => sidebar.isMobile || !sidebar.pinned;

export function companionHiddenTabs(companionPresent: boolean, isLocal: boolean): string[] {
  if (companionPresent) return [];
  return isLocal ? ['recordings', 'access'] : ['recordings'];
}

/** The table's entries whose key is listed (all of them for null). */
export function tabsWithKeys(tabs: readonly PrinterTab[], keys: readonly string[] | null): PrinterTab[] {
  return keys === null ? [...tabs] : tabs.filter((tab) => keys.includes(tabKeyOf(tab)));
}

export function visibleTabs(tabs: readonly PrinterTab[], hidden: ReadonlySet<string>): PrinterTab[] {
  return tabs.filter((tab) => !hidden.has(tabKeyOf(tab)));
}

/** The tab shown for a path: the parsed one unless it is hidden. */
export function activeTabKey(path: string, hidden: ReadonlySet<string>): string {
  const parsed = parsePrinterTab(path);
  return parsed && !hidden.has(parsed) ? parsed : DASHBOARD_TAB;
}
