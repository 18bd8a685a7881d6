// The printer page's tabs: the one table of tab ids, labels and content, the
// path rules, and which tabs a printer hides.
import {
  Archive, Box, Camera, Clapperboard, Cog, Disc3, FileCode, Film, FolderOpen, Grid3x3, History, KeyRound, LayoutDashboard, ListOrdered, Server, Terminal,
  type LucideIcon,
} from 'lucide-react';
import { createElement, type ComponentType } from 'react';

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

export const PRINTER_TABS: readonly PrinterTab[] = [
  { id: null, labelKey: 'printerTabs.dashboard', icon: LayoutDashboard, fullHeight: false, load: () => import('../../../printer/dashboard/PrinterDashboard') },
  { id: 'reelmark', labelKey: 'printerTabs.reelmark', icon: Disc3, fullHeight: true, load: () => import('../../../printer/filament/tab/ReelmarkTab') },
  { id: 'files', labelKey: 'printerTabs.files', icon: FolderOpen, fullHeight: false, load: () => import('../../../gcode/files/FilesTab').then((m) => ({ default: m.FilesTab })) },
  { id: 'jobs', labelKey: 'printerTabs.jobs', icon: ListOrdered, fullHeight: false, load: () => import('../../../printer/tabs/JobQueuePanel') },
  { id: 'webcam', labelKey: 'printerTabs.webcam', icon: Camera, fullHeight: false, load: () => import('../../../printer/cameras/WebcamTab') },
  { id: 'viewer', labelKey: 'printerTabs.viewer', icon: Box, fullHeight: true, load: () => import('../../../gcode/viewer/GcodeViewerTab').then((m) => ({ default: m.GcodeViewerTab })) },
  { id: 'bedmesh', labelKey: 'printerTabs.bedmesh', icon: Grid3x3, fullHeight: false, load: () => import('../../../printer/tabs/BedMeshTab') },
  { id: 'spoolman', labelKey: 'printerTabs.spoolman', icon: Archive, fullHeight: false, load: () => import('../../../printer/tabs/SpoolmanPanel') },
  { id: 'timelapse', labelKey: 'printerTabs.timelapse', icon: Clapperboard, fullHeight: false, load: () => import('../../../recordings/TimelapseTab').then((m) => ({ default: () => createElement(m.TimelapseTab) })) },
  { id: 'recordings', labelKey: 'printerTabs.recordings', icon: Film, fullHeight: false, load: () => import('../../../recordings/RecordingsTab').then((m) => ({ default: m.RecordingsTab })) },
  { id: 'console', labelKey: 'printerTabs.console', icon: Terminal, fullHeight: false, load: () => import('../../../printer/tabs/ConsoleTab') },
  { id: 'config', labelKey: 'printerTabs.config', icon: FileCode, fullHeight: true, load: () => import('../../../printer/tabs/ConfigEditorTab') },
  { id: 'history', labelKey: 'printerTabs.history', icon: History, fullHeight: false, load: () => import('../../../printer/tabs/HistoryTab') },
  { id: 'system', labelKey: 'printerTabs.system', icon: Server, fullHeight: false, load: () => import('../../../printer/tabs/SystemTab') },
  { id: 'settings', labelKey: 'printerTabs.settings', icon: Cog, fullHeight: false, load: () => import('../../../printer/tabs/SettingsTab') },
  { id: 'access', labelKey: 'printerTabs.access', icon: KeyRound, fullHeight: false, load: () => import('../../../vpn/AccessTabContent') },
];

export const DASHBOARD_TAB = 'dashboard';

/** Tab keys a printer path may name; "calibration" is read but always hidden. */
export const URL_TAB_KEYS: readonly string[] = [
  'files', 'history', 'console', 'settings', 'reelmark', 'jobs', 'webcam', 'viewer',
  'bedmesh', 'calibration', 'config', 'system', 'spoolman', 'timelapse', 'recordings', 'access',
];

export const tabKeyOf = (tab: PrinterTab): string => tab.id ?? DASHBOARD_TAB;

export function printerPath(id: string, tab?: string | null): string {
  return `/printer/${encodeURIComponent(id)}${tab ? `/${tab}` : ''}`;
}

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

/** The registry entries whose key is listed (all of them for null). */
export function tabsWithKeys(keys: readonly string[] | null): PrinterTab[] {
  return keys === null ? [...PRINTER_TABS] : PRINTER_TABS.filter((tab) => keys.includes(tabKeyOf(tab)));
}

export function visibleTabs(hidden: ReadonlySet<string>): PrinterTab[] {
  return PRINTER_TABS.filter((tab) => !hidden.has(tabKeyOf(tab)));
}

/** The tab shown for a path: the parsed one unless it is hidden. */
export function activeTabKey(path: string, hidden: ReadonlySet<string>): string {
  const parsed = parsePrinterTab(path);
  return parsed && !hidden.has(parsed) ? parsed : DASHBOARD_TAB;
}
