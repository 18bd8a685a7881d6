// The running print: progress by the file's G-code byte range, remaining
// time, timelapse events, the activity line, the production job title and the
// exclude-object map.
import { formatNumber } from '../../kit/format';
import { queueJobTitle } from '../../services/production/jobTitle';
import type { Overview } from '../../services/production/productionApi';
import { isObj } from '../../services/printers/moonraker/fields';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function jobProgress(
  card: { filePosition: number; progress: number } | null,
  meta: { gcodeStartByte: number | null; gcodeEndByte: number | null } | null,
  statusProgress = 0,
): number {
  if (!card) return statusProgress;
  const start = meta?.gcodeStartByte;
  const end = meta?.gcodeEndByte;
  if (typeof start === 'number' && typeof end === 'number' && end > start) return Math.min(1, Math.max(0, (card.filePosition - start) / (end - start)));
  return card.progress;
}

/** Seconds left: 0 when done, null before any progress or time. */
export function remainingSeconds(progress: number, elapsed: number): number | null {
  if (progress >= 1) return 0;
  if (progress <= 0 || elapsed <= 0) return null;
  return Math.max(0, Math.round(elapsed * (1 / progress - 1)));
}

export const progressPercent = (progress: number, language: string) => `${formatNumber(progress * 100, 1, language)}%`;

export interface Timelapse {
  frames: number | null;
  renderPercent: number | null;
}
export const NO_TIMELAPSE: Timelapse = { frames: null, renderPercent: null };

export function timelapseAfter(state: Timelapse, payload: unknown): Timelapse {
  const event = Array.isArray(payload) ? payload[0] : payload;
  if (!isObj(event)) return state;
  if (event.action === 'newframe') return typeof event.frame === 'number' ? { ...state, frames: event.frame } : state;
  if (event.action === 'render') {
    if (event.status === 'success' || event.status === 'error' || event.status === 'finished') return NO_TIMELAPSE;
    return typeof event.progress === 'number' ? { ...state, renderPercent: event.progress } : state;
  }
  return state;
}

/** Where the print is: the preview cursor's layer (1-based), or the printer's own layer count without a model. */
export interface PrintPosition {
  current: number;
  total: number;
  offModel: boolean;
}

/** The translation key (with values) of the activity line, or the print's own message. */
export function activityLine(state: string, message: string, progress: number, layer: PrintPosition | null): { key: string; values?: Record<string, number> } | { text: string } {
  if (state === 'paused') return { key: 'pp.activityPaused' };
  if (state === 'error') return message ? { text: message } : { key: 'pp.activityError' };
  if (state === 'complete') return { key: 'pp.activityFinished' };
  if (state === 'cancelled') return { key: 'pp.activityCancelled' };
  if (state !== 'printing') return { key: 'pp.activityIdle' };
  if (message) return { text: message };
  if (progress < 0.001 || !layer) return { key: 'pp.activityPreparing' };
  if (layer.offModel) return { key: 'pp.activityTraveling' };
  return { key: 'pp.activityLayer', values: { layer: layer.current, total: layer.total } };
}

export const factorChanged = (factor: number) => Math.abs(factor - 1) > 0.01;

export type Point = [number, number];
export interface ExcludeObject {
  name: string;
  center: Point | null;
  polygon: Point[] | null;
}
export interface ExcludeState {
  objects: ExcludeObject[];
  excluded: string[];
  current: string | null;
}

const pointOf = (value: unknown): Point | null => (Array.isArray(value) && typeof value[0] === 'number' && typeof value[1] === 'number' ? [value[0], value[1]] : null);

export function excludeStateOf(answer: unknown): ExcludeState | null {
  const root = isObj(answer) && isObj(answer.result) ? answer.result : answer;
  const status = isObj(root) && isObj(root.status) ? root.status : null;
  const object = status && isObj(status.exclude_object) ? status.exclude_object : null;
  if (!object) return null;
  const objects = (Array.isArray(object.objects) ? object.objects : []).filter(isObj).flatMap((item) => {
    if (typeof item.name !== 'string') return [];
    const polygon = Array.isArray(item.polygon) ? item.polygon.map(pointOf).filter((point): point is Point => point !== null) : [];
    return [{ name: item.name, center: pointOf(item.center), polygon: polygon.length ? polygon : null }];
  });
  return {
    objects,
    excluded: Array.isArray(object.excluded_objects) ? object.excluded_objects.filter((name): name is string => typeof name === 'string') : [],
    current: typeof object.current_object === 'string' ? object.current_object : null,
  };
}

export interface MapBounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export function mapBounds(objects: readonly ExcludeObject[]): MapBounds {
  const xs: number[] = [];
  const ys: number[] = [];
  for (const object of objects) {
    for (const [x, y] of object.polygon ?? []) {
      xs.push(x);
      ys.push(y);
    }
    if (object.center) {
      xs.push(object.center[0] - 15, object.center[0] + 15);
      ys.push(object.center[1] - 15, object.center[1] + 15);
    }
  }
  const bounds = xs.length ? { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) } : { minX: 0, minY: 0, maxX: 220, maxY: 220 };
  const pad = Math.max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY) * 0.08;
  return { minX: bounds.minX - pad, minY: bounds.minY - pad, maxX: bounds.maxX + pad, maxY: bounds.maxY + pad };
}

/** Even-odd rule. */
export function insidePolygon(point: Point, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i]!;
    const [xj, yj] = polygon[j]!;
    if (yi > point[1] !== yj > point[1] && point[0] < ((xj - xi) * (point[1] - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/**
 * The object a click at `screen` picks: the nearest not-excluded centre within
 * 30 px, else the first not-excluded polygon holding the point.
 */
export function pickObject(state: ExcludeState, screen: Point, toScreen: (point: Point) => Point, toBed: (point: Point) => Point): string | null {
  let best: { name: string; distance: number } | null = null;
  for (const object of state.objects) {
    if (!object.center || state.excluded.includes(object.name)) continue;
    const [x, y] = toScreen(object.center);
    const distance = Math.hypot(x - screen[0], y - screen[1]);
    if (distance <= 30 && (!best || distance < best.distance)) best = { name: object.name, distance };
  }
  if (best) return best.name;
  const bed = toBed(screen);
  return state.objects.find((object) => !state.excluded.includes(object.name) && object.polygon && insidePolygon(bed, object.polygon))?.name ?? null;
}

export const shortName = (name: string) => (name.length > 16 ? `${name.slice(0, 14)}…` : name);

/**
 * The production job a printer is running or has left on its bed, as "<order> · part n of m":
 * the device's lease while printing or paused, else its last attempt still on the bed.
 */
export function productionJobTitle(overview: Overview | null, deviceId: number, state: string, t: Translate): string | null {
  if (!overview) return null;
  const lease = state === 'printing' || state === 'paused' ? overview.leases.find((item) => item.device_id === deviceId) : undefined;
  if (lease) return queueJobTitle({ name: lease.order_name, seq: lease.seq, quantity: lease.order_quantity }, t);
  const last = overview.devices?.find((device) => device.device_id === deviceId)?.last_attempt;
  return last?.on_bed ? queueJobTitle({ name: last.order_name, seq: last.seq, quantity: last.order_quantity }, t) : null;
}
