// Where keyboard focus goes when the control that held it leaves a list
// that refreshed: the same item, then the items that followed it.
import { useLayoutEffect, useRef, type RefObject } from 'react';

/** The keys to try, in order: the focused item and those after it in the previous list that still exist. */
export function focusCandidates(previous: readonly string[], focused: string, current: ReadonlySet<string>): string[] {
  const from = previous.indexOf(focused);
  return from < 0 ? [] : previous.slice(from).filter((key) => current.has(key));
}

const dialogShown = () => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;

/**
 * Keeps focus inside `list` (items carry `data-focus-key`) when the focused control disappears after a
 * refresh and no dialog is open: the first enabled button of a candidate item, else `fallback`.
 */
export function useFocusKeeper(list: RefObject<HTMLElement | null>, keys: readonly string[], fallback: RefObject<HTMLElement | null>) {
  const previous = useRef<readonly string[]>(keys);
  const held = useRef<{ key: string; element: HTMLElement } | null>(null);

  useLayoutEffect(() => {
    const before = previous.current;
    previous.current = keys;
    const last = held.current;
    const root = list.current;
    if (!last || !root || last.element.isConnected || dialogShown()) return;
    held.current = null;
    const current = new Set(keys);
    const items = [...root.querySelectorAll<HTMLElement>('[data-focus-key]')];
    for (const key of focusCandidates(before, last.key, current)) {
      const button = items.find((item) => item.dataset.focusKey === key)?.querySelector<HTMLElement>('button:not([disabled])');
      if (button) {
        button.focus();
        return;
      }
    }
    fallback.current?.focus();
  }, [keys, list, fallback]);

  // Remembers the focused control and its item.
  return (event: { target: EventTarget }) => {
    const element = event.target instanceof HTMLElement ? event.target : null;
    const key = element?.closest<HTMLElement>('[data-focus-key]')?.dataset.focusKey;
    held.current = element && key ? { key, element } : null;
  };
}
