// Opens and closes the ring menu from the scene's pointer on every drawn frame,
// from clicks, keys and the window's focus.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { HoverMenu, type OpenHow, type OpenRing } from './hoverMenu';
import { hasRingRoom } from './ring';
import type { PointerMark } from './scene/SceneInput';
import type { FlightMark } from './tags';

/** What the overlays read from the scene's loop. */
export interface OverlayControl {
  hoveredRef: { readonly current: string | null };
  pointerRef: { readonly current: PointerMark };
  flightRef: { readonly current: FlightMark };
  subscribe: (listener: () => void) => () => void;
  setMenu: (id: string | null) => void;
  isFlying: () => boolean;
}

const DOCK_ROOM = 372 + 20;
const RING_AREA = 76;
const SEARCH_AREA = 20;
const PEEK_AREA = { side: 26, below: 34 };

/** Marks an element as part of the menu: presses inside do not close it. */
export const MENU_PART = 'data-workshop-menu';

/** Whether a page point lies in the open menu's area (ring, search box, camera peek, each with its margin). */
function insideMenu(root: HTMLElement, x: number, y: number): boolean {
  const origin = root.getBoundingClientRect();
  const px = x + origin.left;
  const py = y + origin.top;
  const ring = root.querySelector<HTMLElement>('[data-ring-radius]');
  if (ring) {
    const centre = ring.getBoundingClientRect();
    if (Math.hypot(px - centre.left, py - centre.top) <= Number(ring.dataset.ringRadius) + RING_AREA) return true;
  }
  const within = (el: Element | null, left: number, top: number, right: number, bottom: number) => {
    if (!el) return false;
    const r = el.getBoundingClientRect();
    return px >= r.left - left && px <= r.right + right && py >= r.top - top && py <= r.bottom + bottom;
  };
  return (
    within(root.querySelector('[data-menu-search]'), SEARCH_AREA, SEARCH_AREA, SEARCH_AREA, SEARCH_AREA) ||
    within(root.querySelector('[data-menu-peek]'), PEEK_AREA.side, PEEK_AREA.side, PEEK_AREA.side, PEEK_AREA.below)
  );
}

export interface RingBounds {
  width: number;
  height: number;
  /** The bottom of the page's header and notices (`data-ring-clear`), from the top of the page. */
  clear: number;
}

export function useHoverMenu(control: OverlayControl | null, ids: readonly string[], rootRef: RefObject<HTMLElement | null>, dockOpen: boolean, focusedId: string | null) {
  const machine = useRef(new HoverMenu());
  const [open, setOpen] = useState<OpenRing | null>(null);
  const dockRef = useRef(dockOpen);
  dockRef.current = dockOpen;

  const bounds = useCallback((): RingBounds => {
    const root = rootRef.current;
    const width = root?.clientWidth ?? 0;
    const top = root?.getBoundingClientRect().top ?? 0;
    let clear = 0;
    for (const node of root?.querySelectorAll('[data-ring-clear]') ?? []) {
      const box = node.getBoundingClientRect();
      if (box.height > 0) clear = Math.max(clear, box.bottom - top);
    }
    return { width: Math.max(0, width - (dockRef.current ? DOCK_ROOM : 0)), height: root?.clientHeight ?? 0, clear };
  }, [rootRef]);

  // Called every drawn frame: the state is set only when another ring opened or it closed.
  const published = useRef<OpenRing | null>(null);
  const publish = useCallback(() => {
    const next = machine.current.open;
    if (next?.serial !== published.current?.serial) {
      published.current = next;
      setOpen(next);
    }
    control?.setMenu(next?.id ?? null);
  }, [control]);

  const close = useCallback(() => {
    machine.current.close();
    publish();
  }, [publish]);

  const openHere = useCallback(
    (id: string, how: OpenHow = {}): boolean => {
      const room = hasRingRoom(bounds().width);
      machine.current.openSticky(id, performance.now(), room, how);
      publish();
      return room;
    },
    [bounds, publish],
  );

  const stick = useCallback(() => machine.current.stick(), []);

  // Every drawn frame: flight, pointer moves, the menu area, the hovered printer and idle input.
  useEffect(() => {
    if (!control) return undefined;
    let seenMove = control.pointerRef.current.movedAt;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = () => {
      const menu = machine.current;
      const now = performance.now();
      const pointer = control.pointerRef.current;
      if (control.isFlying()) menu.flight();
      if (pointer.movedAt !== seenMove) {
        seenMove = pointer.movedAt;
        menu.moved();
      }
      const root = rootRef.current;
      const overMenu = !!menu.open && !!root && pointer.isInWindow && insideMenu(root, pointer.x, pointer.y);
      if (overMenu) menu.menu(now);
      const hovered = pointer.isInWindow ? control.hoveredRef.current : null;
      if (hovered) menu.printer(hovered, overMenu, now, hasRingRoom(bounds().width), { x: pointer.x, y: pointer.y });
      else menu.off(overMenu, now);
      if (menu.open) menu.lastInput(pointer.inputAt, now);
      publish();
      clearTimeout(timer);
      const due = menu.dueAt(overMenu);
      if (due !== null) timer = setTimeout(read, Math.max(0, due - now) + 1);
    };
    const unsubscribe = control.subscribe(read);
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [control, rootRef, bounds, publish]);

  // A printer that left the list takes its ring along.
  const idKey = ids.join('\n');
  useEffect(() => {
    machine.current.printers(idKey.split('\n'));
    publish();
  }, [idKey, publish]);

  // The scene's focus moving elsewhere closes the ring.
  const lastFocus = useRef(focusedId);
  useEffect(() => {
    if (lastFocus.current === focusedId) return;
    lastFocus.current = focusedId;
    if (machine.current.open) close();
  }, [focusedId, close]);

  // A press outside the menu, the window losing focus or the page being hidden closes it.
  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (target?.closest(`[${MENU_PART}]`)) return;
      if (event.pointerType === 'touch' && target instanceof HTMLCanvasElement) return;
      close();
    };
    const onHidden = () => {
      if (document.hidden) close();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('blur', close);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('blur', close);
      document.removeEventListener('visibilitychange', onHidden);
    };
  }, [open, close]);

  return { open, close, stick, openHere, bounds };
}
