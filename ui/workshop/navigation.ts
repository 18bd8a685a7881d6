// Camera navigation between stops and the wheel gestures that drive it. Pure.

export type NavAction = 'prev' | 'next' | 'zoomIn' | 'zoomOut';

/** The stop an action leads to from `stop` (0 = overview, 1..n printers), or null to stay. */
export function nextStop(stop: number, action: NavAction, n: number, aimed: number | null): number | null {
  if (action === 'zoomOut') return stop === 0 ? null : 0;
  if (action === 'zoomIn') {
    const target = aimed !== null && aimed >= 1 && aimed <= n ? aimed : n > 0 ? 1 : null;
    return target === stop ? null : target;
  }
  const next = stop + (action === 'next' ? 1 : -1);
  return next >= 1 && next <= n ? next : null;
}

export const WHEEL_FIRE_PX = 30;
export const WHEEL_GAP_MS = 240;
export const WHEEL_SILENCE_MS = 70;
const LINE_PX = 32;
const FLICK_AFTER_MS = 250;
const FLICK_MIN_PX = 8;
const FLICK_RATIO = 2.5;
const SHORT_GESTURE_EVENTS = 3;
const SHORT_GESTURE_MIN_PX = 3;

interface Gesture {
  x: number;
  y: number;
  events: number;
  largest: number;
  lastAt: number;
  fired: { axis: 'x' | 'y'; sign: number; at: number } | null;
  peak: number;
  smallest: number | null;
}

const actionOf = (x: number, y: number): NavAction => (Math.abs(x) > Math.abs(y) ? (x > 0 ? 'next' : 'prev') : y < 0 ? 'zoomIn' : 'zoomOut');

/** Turns wheel events into at most one action per swipe, momentum tail included. */
export class WheelGesture {
  private gesture: Gesture | null = null;

  wheel(deltaX: number, deltaY: number, lineMode: boolean, now: number): NavAction | null {
    const dx = lineMode ? deltaX * LINE_PX : deltaX;
    const dy = lineMode ? deltaY * LINE_PX : deltaY;
    const axis = Math.abs(dx) > Math.abs(dy) ? 'x' : 'y';
    const value = axis === 'x' ? dx : dy;
    const size = Math.abs(value);
    let g = this.gesture;
    if (g && now - g.lastAt > WHEEL_GAP_MS) g = null;
    if (g?.fired) {
      const opposite = axis === g.fired.axis && size > 0 && Math.sign(value) !== g.fired.sign;
      const flick = now - g.fired.at >= FLICK_AFTER_MS && size >= FLICK_MIN_PX && g.smallest !== null && size >= FLICK_RATIO * g.smallest;
      if (!opposite && !flick) {
        g.lastAt = now;
        g.peak = Math.max(g.peak, size);
        if (size < g.peak / 2) g.smallest = Math.min(g.smallest ?? size, size);
        return null;
      }
      g = null;
    }
    g ??= { x: 0, y: 0, events: 0, largest: 0, lastAt: now, fired: null, peak: 0, smallest: null };
    this.gesture = g;
    g.x += dx;
    g.y += dy;
    g.events += 1;
    g.largest = Math.max(g.largest, size);
    g.lastAt = now;
    if (Math.max(Math.abs(g.x), Math.abs(g.y)) < WHEEL_FIRE_PX) return null;
    return this.fire(g, now);
  }

  /** Called once the wheel has been quiet for a while: a short, small gesture still fires once. */
  silence(now: number): NavAction | null {
    const g = this.gesture;
    if (!g || g.fired || now - g.lastAt < WHEEL_SILENCE_MS) return null;
    if (g.events > SHORT_GESTURE_EVENTS || g.largest < SHORT_GESTURE_MIN_PX) return null;
    return this.fire(g, now);
  }

  private fire(g: Gesture, now: number): NavAction {
    const axis = Math.abs(g.x) > Math.abs(g.y) ? 'x' : 'y';
    g.fired = { axis, sign: Math.sign(axis === 'x' ? g.x : g.y), at: now };
    g.peak = g.largest;
    g.smallest = null;
    return actionOf(g.x, g.y);
  }
}
