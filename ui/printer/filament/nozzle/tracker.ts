// Following the nozzle in grey video frames: a template around the projected
// point and a normalised cross-correlation search around the last position.
import type { Point } from './calibration';

export interface GreyFrame {
  width: number;
  height: number;
  /** Row-major grey levels. */
  data: ArrayLike<number>;
}

export interface Template {
  size: number;
  /** Grey levels with their mean removed. */
  values: Float64Array;
  norm: number;
}

export const TEMPLATE_SIZE = 17;
export const MIN_TEMPLATE_ENERGY = 40;
export const SEARCH_RADIUS = 24;
export const MIN_SCORE = 0.85;
/** A second peak this far away and this close in score makes the match ambiguous. */
export const RIVAL_DISTANCE = 6;
export const RIVAL_MARGIN = 0.08;

/** The mean-removed patch centred on (cx, cy), or null when it leaves the frame. */
function patch(frame: GreyFrame, cx: number, cy: number, size: number): Float64Array | null {
  const half = Math.floor(size / 2);
  const left = Math.round(cx) - half;
  const top = Math.round(cy) - half;
  if (left < 0 || top < 0 || left + size > frame.width || top + size > frame.height) return null;
  const values = new Float64Array(size * size);
  let sum = 0;
  for (let y = 0; y < size; y += 1)
    for (let x = 0; x < size; x += 1) {
      const value = frame.data[(top + y) * frame.width + left + x];
      values[y * size + x] = value;
      sum += value;
    }
  const mean = sum / values.length;
  for (let i = 0; i < values.length; i += 1) values[i] -= mean;
  return values;
}

const energy = (values: Float64Array) => values.reduce((sum, value) => sum + value * value, 0);

/** A template around the point, or null when the patch is too flat to follow. */
export function pickTemplate(frame: GreyFrame, point: Point): Template | null {
  const values = patch(frame, point.x, point.y, TEMPLATE_SIZE);
  if (!values) return null;
  const total = energy(values);
  if (total / values.length < MIN_TEMPLATE_ENERGY) return null;
  return { size: TEMPLATE_SIZE, values, norm: Math.sqrt(total) };
}

/** The best unambiguous match within the search radius of `last`, else null (lost). */
export function trackStep(frame: GreyFrame, template: Template, last: Point): Point | null {
  const scores: { x: number; y: number; score: number }[] = [];
  for (let dy = -SEARCH_RADIUS; dy <= SEARCH_RADIUS; dy += 1)
    for (let dx = -SEARCH_RADIUS; dx <= SEARCH_RADIUS; dx += 1) {
      const x = Math.round(last.x) + dx;
      const y = Math.round(last.y) + dy;
      const values = patch(frame, x, y, template.size);
      if (!values) continue;
      const norm = Math.sqrt(energy(values));
      if (norm === 0) continue;
      let dot = 0;
      for (let i = 0; i < values.length; i += 1) dot += values[i] * template.values[i];
      scores.push({ x, y, score: dot / (norm * template.norm) });
    }
  if (!scores.length) return null;
  const best = scores.reduce((top, item) => (item.score > top.score ? item : top));
  if (best.score < MIN_SCORE) return null;
  const rival = scores.some((item) => Math.hypot(item.x - best.x, item.y - best.y) > RIVAL_DISTANCE && item.score >= best.score - RIVAL_MARGIN);
  return rival ? null : { x: best.x, y: best.y };
}

/** A video whose time stands still this long is frozen. */
export const FROZEN_AFTER_MS = 1500;

export function isFrozen(lastAdvanceAt: number, now: number): boolean {
  return now - lastAdvanceAt >= FROZEN_AFTER_MS;
}
