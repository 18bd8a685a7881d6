// Puts focus where it belongs when a dialog opens and back where it was when it closes.
import { useCallback, useRef } from 'react';
import type { FocusHandlers } from './focusHandlers';

export function useFocusReturn(getInitialFocus?: () => HTMLElement | null | undefined, getFallback?: () => HTMLElement | null | undefined): Required<FocusHandlers> {
  const remembered = useRef<HTMLElement | null>(null);

  const onOpenAutoFocus = useCallback(
    (event: Event) => {
      const active = document.activeElement;
      if (active instanceof HTMLElement && document.contains(active)) remembered.current = active;
      const first = getInitialFocus?.();
      if (!first) return;
      event.preventDefault();
      first.focus();
      if (first instanceof HTMLInputElement) first.select();
    },
    [getInitialFocus],
  );

  const onCloseAutoFocus = useCallback(
    (event: Event) => {
      event.preventDefault();
      const target = remembered.current;
      remembered.current = null;
      const active = document.activeElement;
      const focusLost = !active || active === document.body;
      if (!focusLost || !target || target === document.body) return;
      if (document.contains(target)) target.focus();
      else getFallback?.()?.focus();
    },
    [getFallback],
  );

  return { onOpenAutoFocus, onCloseAutoFocus };
}
