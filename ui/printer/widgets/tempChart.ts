// Temperature chart data: series, the spike filter, the history of
// Moonraker's temperature store, the per-printer point store and the scales.
import { chamberRoleNames } from '../../services/printers/moonraker/klipperObjects';
import { isObj } from '../../services/printers/moonraker/fields';
import { HEATERS } from '../../styles/palette';

export const SERIES_IDS = ['extruder', 'bed', 'chamber', 'extruder1', 'dryingChamber1', 'dryingChamber2'] as const;
export type SeriesId = (typeof SERIES_IDS)[number];
export interface SeriesDef {
  id: SeriesId;
  labelKey: string;
  colour: string;
  powerAlpha: number | null;
  visible: boolean;
}

export const DEFAULT_SERIES: readonly SeriesDef[] = [
  { id: 'extruder', labelKey: 'pp.hotend', colour: HEATERS.extruder, powerAlpha: 0.15, visible: true },
  { id: 'bed', labelKey: 'pp.bed', colour: HEATERS.bed, powerAlpha: 0.12, visible: true },
  { id: 'chamber', labelKey: 'pp.chamber', colour: HEATERS.chamber, powerAlpha: 0.12, visible: false },
  { id: 'extruder1', labelKey: 'pp.hotend2', colour: HEATERS.extruder1, powerAlpha: null, visible: false },
  { id: 'dryingChamber1', labelKey: 'pp.drying1', colour: HEATERS.dryingChamber1, powerAlpha: 0.12, visible: false },
  { id: 'dryingChamber2', labelKey: 'pp.drying2', colour: HEATERS.dryingChamber2, powerAlpha: 0.12, visible: false },
];

export const TIME_WINDOWS = [120, 300, 600, 1800] as const;
export const DEFAULT_WINDOW = 300;
export const MAX_POINTS = 1800;
export const SPIKE_THRESHOLD = 20;
export const STORAGE_PREFIX = 'kelvora:tempchart:';
export const PENDING_KEY = '__pending__';

/** `time` in ms, then per series its temperature, "<id>Target" and "<id>Power". */
export type Point = { time: number } & Record<string, number>;

export function spikeFilter(value: number, previousStored: number, previousRaw: number): number {
  if (previousStored <= 0) return value > 0 ? value : 0;
  if (Math.abs(value - previousRaw) <= SPIKE_THRESHOLD) return value;
  if ((value <= 1 && previousStored > 5) || Math.abs(value - previousStored) > SPIKE_THRESHOLD) return previousStored;
  return value;
}

const storeKeys = (names: string[]): Record<SeriesId, string | null> => {
  const roles = chamberRoleNames(names);
  return {
    extruder: 'extruder',
    bed: 'heater_bed',
    chamber: roles.heaterChamber,
    extruder1: 'extruder1',
    dryingChamber1: roles.dryingChamber1,
    dryingChamber2: roles.dryingChamber2,
  };
};

const listOf = (value: unknown): number[] => (Array.isArray(value) ? value.map((item) => (typeof item === 'number' && Number.isFinite(item) ? item : 0)) : []);

/** Points of a temperature store answer, one per second ending at `now`; null when there are none. */
export function pointsFromStore(result: unknown, now: number): Point[] | null {
  if (!isObj(result)) return null;
  const keys = storeKeys(Object.keys(result));
  const series = SERIES_IDS.flatMap((id) => {
    const key = keys[id];
    const entry = key && isObj(result[key]) ? result[key] : null;
    return entry ? [{ id, temperatures: listOf(entry.temperatures), targets: listOf(entry.targets), powers: listOf(entry.powers) }] : [];
  });
  const n = Math.max(0, ...series.map((entry) => entry.temperatures.length));
  if (n === 0) return null;
  const points: Point[] = [];
  for (let i = 0; i < n; i += 1) {
    const point: Point = { time: now - (n - 1 - i) * 1000 } as Point;
    for (const entry of series) {
      point[entry.id] = entry.temperatures[i] ?? 0;
      point[`${entry.id}Target`] = entry.targets[i] ?? 0;
      point[`${entry.id}Power`] = entry.powers[i] ?? 0;
    }
    if (series.some((entry) => (point[entry.id] ?? 0) > 0)) points.push(point);
  }
  if (!points.length) return null;
  for (let i = 1; i < points.length; i += 1)
    for (const entry of series) {
      const before = points[i - 1]![entry.id] ?? 0;
      points[i]![entry.id] = spikeFilter(points[i]![entry.id] ?? 0, before, before);
    }
  return points;
}

/** Both lists by time, one point per whole second (the first wins), the last 1800. */
export function mergePoints(held: readonly Point[], loaded: readonly Point[]): Point[] {
  const seen = new Set<number>();
  const merged: Point[] = [];
  for (const point of [...held, ...loaded].sort((a, b) => a.time - b.time)) {
    const second = Math.round(point.time / 1000);
    if (seen.has(second)) continue;
    seen.add(second);
    merged.push(point);
  }
  return merged.slice(-MAX_POINTS);
}

export function readStoredPoints(raw: string | null): Point[] {
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    return Array.isArray(list) ? (list.filter((item) => isObj(item) && typeof item.time === 'number') as Point[]).slice(-MAX_POINTS) : [];
  } catch {
    return [];
  }
}

export interface Range {
  low: number;
  high: number;
}

export function verticalRange(values: readonly number[]): Range {
  const shown = values.filter((value) => value > 0);
  const min = shown.length ? Math.min(...shown) : 0;
  const max = shown.length ? Math.max(...shown) : 50;
  const margin = Math.max(max - min, 15) * 0.18;
  const low = Math.max(0, Math.floor((min - margin) / 5) * 5);
  let high = Math.ceil((max + margin) / 5) * 5;
  if (high - low < 20) high = low + 20;
  return { low, high };
}

export const gridStep = (span: number) => (span <= 30 ? 5 : span <= 60 ? 10 : span <= 150 ? 25 : span <= 300 ? 50 : 100);
export const timeLabelStep = (window: number) => (window <= 120 ? 30 : window <= 300 ? 60 : window <= 600 ? 120 : 300);

export interface Units {
  now: string;
  seconds: string;
  minutes: string;
}

/** Axis label of a time `seconds` before now. */
export function axisLabel(seconds: number, units: Units): string {
  if (seconds <= 0) return units.now;
  if (seconds < 60) return `−${Math.round(seconds)}${units.seconds}`;
  return `−${Math.round(seconds / 60)}${units.minutes}`;
}

/** Tooltip age of a point `seconds` old. */
export function ageLabel(seconds: number, units: Units): string {
  const whole = Math.round(seconds);
  if (whole <= 0) return units.now;
  if (whole < 60) return `−${whole}${units.seconds}`;
  return `−${Math.floor(whole / 60)}${units.minutes} ${String(whole % 60).padStart(2, '0')}${units.seconds}`;
}

/** Index of the point nearest in time (points sorted by time). */
export function nearestIndex(points: readonly Point[], time: number): number {
  let low = 0;
  let high = points.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (points[mid]!.time < time) low = mid + 1;
    else high = mid;
  }
  if (low > 0 && Math.abs(points[low - 1]!.time - time) <= Math.abs(points[low]!.time - time)) return low - 1;
  return low;
}
