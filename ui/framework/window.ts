// Operations on the window the page lives in (only those the window may call).
import { invoke } from './core';

export interface PhysicalSize {
  width: number;
  height: number;
}

export const currentWindow = {
  label: 'main',
  minimize: () => invoke<null>('plugin:window|minimize', { label: 'main' }),
  toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize', { label: 'main' }),
  close: () => invoke<null>('plugin:window|close', { label: 'main' }),
  startDragging: () => invoke<null>('plugin:window|start_dragging', { label: 'main' }),
  setDecorations: (value: boolean) => invoke<null>('plugin:window|set_decorations', { label: 'main', value }),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized', { label: 'main' }),
  isFullscreen: () => invoke<boolean>('plugin:window|is_fullscreen', { label: 'main' }),
  isFocused: () => invoke<boolean>('plugin:window|is_focused', { label: 'main' }),
  innerSize: () => invoke<PhysicalSize>('plugin:window|inner_size', { label: 'main' }),
  outerSize: () => invoke<PhysicalSize>('plugin:window|outer_size', { label: 'main' }),
  scaleFactor: () => invoke<number>('plugin:window|scale_factor', { label: 'main' }),
  title: () => invoke<string>('plugin:window|title', { label: 'main' }),
};

export const appInfo = {
  version: () => invoke<string>('plugin:app|version'),
  name: () => invoke<string>('plugin:app|name'),
  identifier: () => invoke<string>('plugin:app|identifier'),
};
