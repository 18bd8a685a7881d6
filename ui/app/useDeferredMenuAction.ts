// Runs a menu item's action only after the menu has closed and focus is back on its trigger,
// so a dialog the action opens is not fought over by the menu's own focus return.
import { useCallback, useRef } from 'react';

export function useDeferredMenuAction<T extends HTMLElement = HTMLButtonElement>() {
  const triggerRef = useRef<T | null>(null);
  const pending = useRef<(() => void) | null>(null);

  const defer = useCallback((action: () => void) => {
    pending.current = action;
  }, []);

  const onCloseAutoFocus = useCallback((event: Event) => {
    const action = pending.current;
    if (!action) return;
    pending.current = null;
    event.preventDefault();
    triggerRef.current?.focus();
    action();
  }, []);

  return { triggerRef, defer, onCloseAutoFocus };
}
