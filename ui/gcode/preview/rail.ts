// The layer range of the preview's rail: two thumbs over the layer table.

export interface LayerRange {
  low: number;
  high: number;
}

const STEPS: Record<string, (entries: number) => number> = {
  ArrowUp: () => 1,
  ArrowDown: () => -1,
  PageUp: () => 10,
  PageDown: () => -10,
  Home: (entries) => -(entries - 1),
  End: (entries) => entries - 1,
};

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function stepOfKey(key: string, entries: number): number | null {
  const step = STEPS[key];
  return step ? step(entries) : null;
}

/** Moves the top thumb (both while they meet), or with `bottom` the bottom thumb. */
export function moveRange(range: LayerRange, step: number, entries: number, bottom: boolean): LayerRange {
  const top = entries - 1;
  if (bottom) return { low: clamp(range.low + step, 0, range.high), high: range.high };
  if (range.low === range.high) {
    const both = clamp(range.high + step, 0, top);
    return { low: both, high: both };
  }
  return { low: range.low, high: Math.max(range.low, clamp(range.high + step, 0, top)) };
}

/** The point of the top layer up to which it is drawn as printed. */
export function clipOrderOf(entry: { first: number; last: number }, sharePercent: number): number {
  return Math.round(entry.first + (entry.last - entry.first) * (sharePercent / 100));
}

export const WHEEL_STEP_PX = 30;

/** Accumulates wheel travel; every 30 px moves the top thumb one layer (down lowers it). */
export function wheelSteps(accumulated: number, deltaY: number): { steps: number; rest: number } {
  const total = accumulated + deltaY;
  const steps = Math.trunc(total / WHEEL_STEP_PX);
  return steps === 0 ? { steps: 0, rest: total } : { steps: -steps, rest: 0 };
}
