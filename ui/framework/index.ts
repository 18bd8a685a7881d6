// The page's script interface to the desktop framework: commands, raw-body
// commands, events, channels and the window.
export { Channel, invoke, isBackendAvailable } from './core';
export type { InvokeArgs, InvokeOptions } from './core';
export { emit, listen, once } from './event';
export type { Event, UnlistenFn } from './event';
export { openFileDialog } from './dialog';
export type { OpenDialogOptions } from './dialog';
export { appInfo, currentWindow } from './window';
export type { PhysicalSize } from './window';
export { dragActionOf, installDragRegions } from './dragRegion';
