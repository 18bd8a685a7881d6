// Value rules of the slider: range normalisation, snapping, rubber band and detents.

export interface SliderRange {
  min: number;
  max: number;
  step: number;
  /** Whole steps in the range. */
  count: number;
}

export const DETENT_STRENGTH = 0.3;
export const RUBBER_FACTOR = 0.18;
export const RUBBER_LIMIT_PX = 32;
export const PAGE_FACTOR = 10;

export function normaliseRange(min: number, max: number, step: number): SliderRange {
  const top = max > min ? max : min + 1;
  const stride = step > 0 ? step : 1;
  return { min, max: top, step: stride, count: Math.floor((top - min) / stride + 1e-9) };
}

function decimalsOf(value: number): number {
  const text = String(value);
  const exp = text.match(/e-(\d+)$/i);
  if (exp) {
    const mantissa = text.slice(0, text.toLowerCase().indexOf('e'));
    const fraction = mantissa.split('.')[1]?.length ?? 0;
    return fraction + Number(exp[1]);
  }
  return text.split('.')[1]?.length ?? 0;
}

export function clampToRange(value: number, range: SliderRange): number {
  return Math.min(range.max, Math.max(range.min, value));
}

export function snap(value: number, range: SliderRange): number {
  const k = Math.min(range.count, Math.max(0, Math.round((value - range.min) / range.step)));
  const decimals = Math.max(decimalsOf(range.step), decimalsOf(range.min));
  const raw = range.min + k * range.step;
  return clampToRange(Number(raw.toFixed(decimals)), range);
}

/** Shown position for a raw value beyond the ends: a stretch that never exceeds `limit`. */
export function rubberBand(value: number, range: SliderRange, limit: number): number {
  const r = (d: number) => (d * RUBBER_FACTOR * limit) / (limit + d * RUBBER_FACTOR);
  if (value < range.min) return range.min - r(range.min - value);
  if (value > range.max) return range.max + r(value - range.max);
  return value;
}

/** Inside the range, pulls the shown position towards the nearest step. */
export function detent(value: number, range: SliderRange): number {
  const n = (value - range.min) / range.step;
  if (n < 0 || n > range.count) return value;
  return value - ((DETENT_STRENGTH * range.step) / (2 * Math.PI)) * Math.sin(2 * Math.PI * n);
}

export function elasticPosition(value: number, range: SliderRange, limit: number): number {
  return value < range.min || value > range.max ? rubberBand(value, range, limit) : detent(value, range);
}

/** Position on the internal 0..1000 scale. */
export function toPosition(value: number, range: SliderRange): number {
  return ((value - range.min) / (range.max - range.min)) * 1000;
}

export function valueAtPointer(x: number, left: number, grab: number, cap: number, width: number, range: SliderRange): number {
  return range.min + ((x - left - grab - cap) / Math.max(1, width - 2 * cap)) * (range.max - range.min);
}

/** New value for a key, or null when the key is not the slider's. */
export function valueForKey(key: string, shift: boolean, value: number, range: SliderRange): number | null {
  const steps = shift ? PAGE_FACTOR : 1;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return snap(value + steps * range.step, range);
    case 'ArrowLeft':
    case 'ArrowDown':
      return snap(value - steps * range.step, range);
    case 'PageUp':
      return snap(value + PAGE_FACTOR * range.step, range);
    case 'PageDown':
      return snap(value - PAGE_FACTOR * range.step, range);
    case 'Home':
      return range.min;
    case 'End':
      return snap(range.max, range);
    default:
      return null;
  }
}
