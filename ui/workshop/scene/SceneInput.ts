// Pointer input over the scene canvas: where the pointer is, presses that turn
// into a camera drag or a click, and touch taps. The loop decides what they do.

export const DRAG_PX = 6;

/** The last pointer position in canvas px and when input last came. */
export interface PointerMark {
  x: number;
  y: number;
  movedAt: number;
  inputAt: number;
  isInWindow: boolean;
}

export interface InputHandlers {
  /** A press moved past the drag distance; dx, dy from the press. */
  onDrag: (dx: number, dy: number, starting: boolean, touch: boolean) => void;
  onDragEnd: () => void;
  /** A release without a drag, at canvas px. */
  onClick: (x: number, y: number, touch: boolean) => void;
}

interface Press {
  id: number;
  x: number;
  y: number;
  touch: boolean;
  dragging: boolean;
}

export class SceneInput {
  readonly pointer: PointerMark = { x: 0, y: 0, movedAt: 0, inputAt: 0, isInWindow: false };
  /** Pointer position in the window, −1..1 on each axis. */
  readonly windowPointer = { x: 0, y: 0 };
  isTouch = false;
  isOverCanvas = false;
  private press: Press | null = null;
  private moved = false;
  private readonly disposers: (() => void)[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly handlers: InputHandlers,
    private readonly now: () => number = () => performance.now(),
  ) {
    const view = canvas.ownerDocument.defaultView ?? window;
    this.listen(view, 'pointermove', (e) => this.onMove(e as PointerEvent));
    this.listen(canvas, 'pointerdown', (e) => this.onDown(e as PointerEvent));
    this.listen(canvas, 'pointerup', (e) => this.onUp(e as PointerEvent));
    this.listen(canvas, 'pointercancel', () => this.endDrag());
    this.listen(canvas, 'lostpointercapture', () => this.endDrag());
    this.listen(canvas, 'pointerleave', () => {
      this.isOverCanvas = false;
    });
    this.listen(canvas.ownerDocument.documentElement, 'pointerleave', () => {
      this.pointer.isInWindow = false;
      this.isOverCanvas = false;
    });
    this.listen(view, 'wheel', () => this.touchInput());
    this.listen(view, 'keydown', () => this.touchInput());
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void) {
    target.addEventListener(type, handler);
    this.disposers.push(() => target.removeEventListener(type, handler));
  }

  private touchInput() {
    this.pointer.inputAt = this.now();
  }

  /** Whether the pointer moved since the last call. */
  takeMoved(): boolean {
    const moved = this.moved;
    this.moved = false;
    return moved;
  }

  isPressed(): boolean {
    return this.press !== null;
  }

  isDragging(): boolean {
    return this.press?.dragging ?? false;
  }

  private onMove(event: PointerEvent) {
    const rect = this.canvas.getBoundingClientRect();
    const view = this.canvas.ownerDocument.defaultView ?? window;
    const now = this.now();
    this.pointer.x = event.clientX - rect.left;
    this.pointer.y = event.clientY - rect.top;
    this.pointer.movedAt = now;
    this.pointer.isInWindow = true;
    this.windowPointer.x = Math.max(-1, Math.min(1, (event.clientX / Math.max(1, view.innerWidth)) * 2 - 1));
    this.windowPointer.y = Math.max(-1, Math.min(1, (event.clientY / Math.max(1, view.innerHeight)) * 2 - 1));
    this.isTouch = event.pointerType === 'touch';
    this.isOverCanvas = event.target === this.canvas;
    this.moved = true;
    this.touchInput();
    const press = this.press;
    if (!press || event.pointerId !== press.id) return;
    if ((event.buttons & 1) === 0 && !press.touch) {
      this.endDrag();
      return;
    }
    const dx = event.clientX - press.x;
    const dy = event.clientY - press.y;
    if (!press.dragging && Math.hypot(dx, dy) <= DRAG_PX) return;
    const starting = !press.dragging;
    press.dragging = true;
    this.handlers.onDrag(dx, dy, starting, press.touch);
  }

  private onDown(event: PointerEvent) {
    this.touchInput();
    if (event.button !== 0) return;
    this.press = { id: event.pointerId, x: event.clientX, y: event.clientY, touch: event.pointerType === 'touch', dragging: false };
    try {
      this.canvas.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the press still counts.
    }
  }

  private onUp(event: PointerEvent) {
    const press = this.press;
    if (!press || event.pointerId !== press.id) return;
    if (press.dragging) {
      this.endDrag();
      return;
    }
    this.press = null;
    const rect = this.canvas.getBoundingClientRect();
    this.handlers.onClick(event.clientX - rect.left, event.clientY - rect.top, press.touch);
  }

  private endDrag() {
    const dragging = this.press?.dragging ?? false;
    this.press = null;
    if (dragging) this.handlers.onDragEnd();
  }

  dispose() {
    for (const dispose of this.disposers) dispose();
  }
}

export interface ProbeReading {
  x: string;
  y: string;
  height: string;
}

/** The floor probe at scene point (x, z) of a floor height in scene units: millimetres on the bed grid. */
export function probeReading(x: number, z: number, floorHeight: number): ProbeReading {
  const mm = floorHeight * 0.5;
  const sign = mm < 0 && Math.abs(mm) >= 0.0005 ? '−' : '+';
  return { x: (40 * x + 150).toFixed(1), y: (40 * z + 150).toFixed(1), height: `${sign}${Math.abs(mm).toFixed(3)}` };
}
