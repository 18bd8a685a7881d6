// The annotation panel's keyboard map.
export type PanelKeyAction =
  | { kind: 'save' }
  | { kind: 'removeSelected' }
  | { kind: 'togglePlay' }
  | { kind: 'step'; seconds: number }
  | { kind: 'verdict'; verdict: 'clean' | 'defect' | 'uncertain' | 'exclude' };

/** Where the focus is, as far as the shortcuts care. */
export type FocusTarget = 'none' | 'text' | 'checkbox' | 'cameraMap';

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
}

const DIGITS = { '1': 'clean', '2': 'defect', '3': 'uncertain', '4': 'exclude' } as const;

/** Focus inside inputs, text areas, combo boxes, list boxes, alert dialogs, editable content or the camera map. */
export function focusTargetOf(element: Element | null): FocusTarget {
  if (!element) return 'none';
  if (element.closest('[data-camera-map]')) return 'cameraMap';
  if (element instanceof HTMLInputElement && element.type === 'checkbox') return 'checkbox';
  if (element.getAttribute('role') === 'checkbox') return 'checkbox';
  const textual = element.closest('input, textarea, select, [role="combobox"], [role="listbox"], [role="alertdialog"], [contenteditable=""], [contenteditable="true"]');
  return textual ? 'text' : 'none';
}

/** The action of a key press; null when the key is left to the page. */
export function panelKeyAction(event: KeyLike, focus: FocusTarget, duration: number): PanelKeyAction | null {
  if ((event.ctrlKey || event.metaKey) && event.key === 'Enter') return { kind: 'save' };
  if (focus === 'text' || focus === 'cameraMap') return null;
  // A focused check box is a form field: the keys that change the review
  // stay with it, so a stray digit or Delete there cannot edit the labels.
  const onCheckbox = focus === 'checkbox';
  if (event.key === 'Backspace' || event.key === 'Delete') return onCheckbox ? null : { kind: 'removeSelected' };
  if (event.key === ' ') return event.repeat || onCheckbox ? null : { kind: 'togglePlay' };
  if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && duration > 0) {
    const size = event.shiftKey ? 1 : 1 / 30;
    return { kind: 'step', seconds: event.key === 'ArrowLeft' ? -size : size };
  }
  const verdict = DIGITS[event.key as keyof typeof DIGITS];
  return verdict && !onCheckbox ? { kind: 'verdict', verdict } : null;
}
