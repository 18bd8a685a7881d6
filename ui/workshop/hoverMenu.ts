// When the ring menu opens and closes under the pointer. Pure: every event
// carries the time, and the owner re-sends "printer" when `dueAt` passes.

export const OPEN_AFTER_MS = 150;
export const OPEN_OVER_MENU_MS = 340;
export const CLOSE_AFTER_MS = 340;
export const IDLE_CLOSE_MS = 5 * 60_000;
export interface OpenRing {
  id: string;
  serial: number;
  pointer: { x: number; y: number } | null;
  byKeyboard: boolean;
  byTouch: boolean;
}

export interface OpenHow {
  pointer?: { x: number; y: number } | null;
  byKeyboard?: boolean;
  byTouch?: boolean;
}

export class HoverMenu {
  open: OpenRing | null = null;
  isSticky = false;
  candidateId: string | null = null;
  candidateAt = 0;
  lastInsideAt = 0;
  needsMove = false;
  private serial = 0;

  /** The printer under the pointer, and whether the pointer is over the open menu. */
  printer(id: string, overMenu: boolean, now: number, room: boolean, pointer: { x: number; y: number } | null) {
    if (this.needsMove) return;
    if (this.open?.id === id) {
      this.candidateId = null;
      this.lastInsideAt = now;
      return;
    }
    if (this.open && this.isSticky) return;
    if (this.candidateId !== id) {
      this.candidateId = id;
      this.candidateAt = now;
    }
    if (now - this.candidateAt >= (overMenu ? OPEN_OVER_MENU_MS : OPEN_AFTER_MS)) {
      this.candidateId = null;
      if (room) this.start(id, false, { pointer }, now);
      else this.close(now);
      return;
    }
    this.closeIfLeft(overMenu, now);
  }

  /** No printer under the pointer. */
  off(overMenu: boolean, now: number) {
    this.candidateId = null;
    this.closeIfLeft(overMenu, now);
  }

  /** The pointer over the ring, its search box or its camera peek. */
  menu(now: number) {
    this.lastInsideAt = now;
  }

  moved() {
    this.needsMove = false;
  }

  /** A flight or an explicit close: everything goes, and hover waits for the pointer to move. */
  close(_now?: number) {
    this.open = null;
    this.isSticky = false;
    this.candidateId = null;
    this.needsMove = true;
  }

  flight() {
    this.close();
  }

  /** An open ring closes when the last pointer, wheel or key input is five minutes old. */
  lastInput(at: number, now: number) {
    if (this.open && now - at >= IDLE_CLOSE_MS) this.close(now);
  }

  /** Opens a printer's ring by click, tap or key: sticky. */
  openSticky(id: string, now: number, room: boolean, how: OpenHow = {}) {
    if (!room) return this.close(now);
    this.start(id, true, how, now);
  }

  stick() {
    if (this.open) this.isSticky = true;
  }

  /** Drops a ring or candidate whose printer is gone. */
  printers(ids: readonly string[]) {
    if (this.open && !ids.includes(this.open.id)) {
      this.open = null;
      this.isSticky = false;
    }
    if (this.candidateId !== null && !ids.includes(this.candidateId)) this.candidateId = null;
  }

  /** When a pending candidate opens (or null when nothing waits on time). */
  dueAt(overMenu: boolean): number | null {
    if (this.candidateId === null || this.needsMove) return null;
    return this.candidateAt + (overMenu ? OPEN_OVER_MENU_MS : OPEN_AFTER_MS);
  }

  private start(id: string, sticky: boolean, how: OpenHow, now: number) {
    this.serial += 1;
    this.open = { id, serial: this.serial, pointer: sticky ? null : (how.pointer ?? null), byKeyboard: !!how.byKeyboard, byTouch: !!how.byTouch };
    this.isSticky = sticky;
    this.candidateId = null;
    this.lastInsideAt = now;
  }

  private closeIfLeft(overMenu: boolean, now: number) {
    if (this.open && !this.isSticky && !overMenu && now - this.lastInsideAt >= CLOSE_AFTER_MS) {
      this.open = null;
    }
  }
}
