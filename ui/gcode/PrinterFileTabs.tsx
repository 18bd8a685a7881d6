// The print-file tabs of a printer page by their route segment.
import type { ComponentType } from 'react';
import { FilesTab } from './files/FilesTab';
import { GcodeViewerTab } from './viewer/GcodeViewerTab';

export const PRINTER_FILE_TABS: Readonly<Record<string, ComponentType>> = { files: FilesTab, viewer: GcodeViewerTab };
