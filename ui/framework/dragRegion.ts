// Window dragging from page elements marked `data-drag-region`: a press on the
// element itself (not on a control inside it) moves the window, a double press
// maximises or restores it.
import { invoke } from './core';

const CONTROLS = 'button, a, input, select, textarea, label, [role="button"], [role="radio"], [role="checkbox"], [data-no-drag]';

export type DragAction = 'drag' | 'toggle-maximize' | null;

export function dragActionOf(event: Pick<MouseEvent, 'button' | 'detail' | 'target'>): DragAction {
  if (event.button !== 0 || !(event.target instanceof Element)) return null;
  const region = event.target.closest('[data-drag-region]');
  if (!region) return null;
  const control = event.target.closest(CONTROLS);
  if (control && region.contains(control)) return null;
  return event.detail === 2 ? 'toggle-maximize' : 'drag';
}

/** Listens for presses on drag regions; `onError` receives a failed window call. */
export function installDragRegions(onError: (error: unknown) => void): () => void {
  const onPress = (event: MouseEvent) => {
    const action = dragActionOf(event);
    if (action === null) return;
    const command = action === 'drag' ? 'plugin:window|start_dragging' : 'plugin:window|internal_toggle_maximize';
    invoke(command, { label: 'main' }).catch(onError);
  };
  document.addEventListener('mousedown', onPress);
  return () => document.removeEventListener('mousedown', onPress);
}
