// The print-file tabs of a printer page by their route segment, each loaded
// on first use.
import { lazy, type ComponentType } from 'react';

export const PRINTER_FILE_TABS: Readonly<Record<string, ComponentType>> = {
  files: lazy(() => import('./files/FilesTab').then((module) => ({ default: module.FilesTab }))),
  viewer: lazy(() => import('./viewer/GcodeViewerTab').then((module) => ({ default: module.GcodeViewerTab }))),
};
