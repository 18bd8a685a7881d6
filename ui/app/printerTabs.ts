// The printer page's tab table, in the order the page and the sidebar list
// the tabs: each tab's id, label, icon and content, loaded on first open.
import {
  Archive,
  Box,
  Camera,
  Clapperboard,
  Cog,
  Disc3,
  FileCode,
  Film,
  FolderOpen,
  Grid3x3,
  History,
  KeyRound,
  LayoutDashboard,
  ListOrdered,
  Server,
  Terminal,
} from 'lucide-react';
import { createElement } from 'react';
import type { PrinterTab } from '../services/printers/page/tabs';

export const PRINTER_TABS: readonly PrinterTab[] = [
  { id: null, labelKey: 'printerTabs.dashboard', icon: LayoutDashboard, fullHeight: false, load: () => import('../printer/dashboard/PrinterDashboard') },
  { id: 'reelmark', labelKey: 'printerTabs.reelmark', icon: Disc3, fullHeight: true, load: () => import('../printer/filament/tab/ReelmarkTab') },
  { id: 'files', labelKey: 'printerTabs.files', icon: FolderOpen, fullHeight: false, load: () => import('../gcode/files/FilesTab').then((m) => ({ default: m.FilesTab })) },
  { id: 'jobs', labelKey: 'printerTabs.jobs', icon: ListOrdered, fullHeight: false, load: () => import('../printer/tabs/JobQueuePanel') },
  { id: 'webcam', labelKey: 'printerTabs.webcam', icon: Camera, fullHeight: false, load: () => import('../printer/cameras/WebcamTab') },
  { id: 'viewer', labelKey: 'printerTabs.viewer', icon: Box, fullHeight: true, load: () => import('../gcode/viewer/GcodeViewerTab').then((m) => ({ default: m.GcodeViewerTab })) },
  { id: 'bedmesh', labelKey: 'printerTabs.bedmesh', icon: Grid3x3, fullHeight: false, load: () => import('../printer/tabs/BedMeshTab') },
  { id: 'spoolman', labelKey: 'printerTabs.spoolman', icon: Archive, fullHeight: false, load: () => import('../printer/tabs/SpoolmanPanel') },
  {
    id: 'timelapse',
    labelKey: 'printerTabs.timelapse',
    icon: Clapperboard,
    fullHeight: false,
    load: () => import('../recordings/TimelapseTab').then((m) => ({ default: () => createElement(m.TimelapseTab) })),
  },
  {
    id: 'recordings',
    labelKey: 'printerTabs.recordings',
    icon: Film,
    fullHeight: false,
    load: () => import('../recordings/RecordingsTab').then((m) => ({ default: m.RecordingsTab })),
  },
  { id: 'console', labelKey: 'printerTabs.console', icon: Terminal, fullHeight: false, load: () => import('../printer/tabs/ConsoleTab') },
  { id: 'config', labelKey: 'printerTabs.config', icon: FileCode, fullHeight: true, load: () => import('../printer/tabs/ConfigEditorTab') },
  { id: 'history', labelKey: 'printerTabs.history', icon: History, fullHeight: false, load: () => import('../printer/tabs/HistoryTab') },
  { id: 'system', labelKey: 'printerTabs.system', icon: Server, fullHeight: false, load: () => import('../printer/tabs/SystemTab') },
  { id: 'settings', labelKey: 'printerTabs.settings', icon: Cog, fullHeight: false, load: () => import('../printer/tabs/SettingsTab') },
  { id: 'access', labelKey: 'printerTabs.access', icon: KeyRound, fullHeight: false, load: () => import('../vpn/AccessTabContent') },
];
