// Focus callbacks a dialog content passes through to the dialog primitive.

export interface FocusHandlers {
  onOpenAutoFocus?: (event: Event) => void;
  onCloseAutoFocus?: (event: Event) => void;
}

export function focusHandlers<T extends FocusHandlers>(handlers: T): T {
  return handlers;
}
