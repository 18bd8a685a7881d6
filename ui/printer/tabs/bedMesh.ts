// Klipper's bed mesh: reading, statistics, the colour scale and the live
// probing run built from console lines.
import { formatNumber } from '../../kit/format';
import { isObj } from '../../services/printers/moonraker/fields';

export interface Mesh {
  profileName: string;
  meshMin: [number, number];
  meshMax: [number, number];
  probed: number[][];
  mesh: number[][];
  profiles: string[];
}

const pair = (value: unknown, fallback: [number, number]): [number, number] =>
  Array.isArray(value) && typeof value[0] === 'number' && typeof value[1] === 'number' ? [value[0], value[1]] : fallback;
const matrix = (value: unknown): number[][] =>
  Array.isArray(value) ? value.filter(Array.isArray).map((row: unknown[]) => row.map((cell) => (typeof cell === 'number' && Number.isFinite(cell) ? cell : 0))) : [];

/** The mesh of a `bed_mesh` query answer, or null when it holds no status. */
export function meshOf(answer: unknown): Mesh | null {
  const root = isObj(answer) && isObj(answer.result) ? answer.result : answer;
  const status = isObj(root) && isObj(root.status) ? root.status : null;
  const mesh = status && isObj(status.bed_mesh) ? status.bed_mesh : null;
  if (!mesh) return null;
  const profileName = typeof mesh.profile_name === 'string' && mesh.profile_name ? mesh.profile_name : 'default';
  const probed = matrix(mesh.probed_matrix);
  const values = matrix(mesh.mesh_matrix);
  return {
    profileName,
    meshMin: pair(mesh.mesh_min, [0, 0]),
    meshMax: pair(mesh.mesh_max, [220, 220]),
    probed,
    mesh: values.length ? values : probed,
    profiles: isObj(mesh.profiles) ? Object.keys(mesh.profiles) : [profileName],
  };
}

export function meshStats(mesh: number[][]): { min: number; max: number; average: number; range: number } | null {
  const values = mesh.flat();
  if (!values.length) return null;
  const min = Math.min(...values);
  const max = Math.max(...values);
  return { min, max, average: values.reduce((sum, value) => sum + value, 0) / values.length, range: max - min };
}

export const rangeTone = (range: number) => (range < 0.1 ? 'good' : range < 0.3 ? 'fair' : 'poor');

const STOPS: [number, number, number][] = [
  [88, 93, 255],
  [142, 223, 248],
  [249, 115, 22],
];

export function meshColour(value: number, min: number, max: number): string {
  const t = max > min ? Math.min(1, Math.max(0, (value - min) / (max - min))) : 0.5;
  const [from, to, local] = t < 0.5 ? [STOPS[0]!, STOPS[1]!, t * 2] : [STOPS[1]!, STOPS[2]!, (t - 0.5) * 2];
  const channel = (index: number) => Math.round(from[index]! + (to[index]! - from[index]!) * local);
  return `rgb(${channel(0)}, ${channel(1)}, ${channel(2)})`;
}

export const cellPosition = (index: number, count: number, low: number, high: number) => (count > 1 ? low + (index / (count - 1)) * (high - low) : low);

/** A mesh value's bed position and height, one per line. */
export function meshPointText(mesh: Mesh, row: number, column: number, language: string): string {
  const line = mesh.mesh[row] ?? [];
  const x = cellPosition(column, line.length, mesh.meshMin[0], mesh.meshMax[0]);
  const y = cellPosition(row, mesh.mesh.length, mesh.meshMin[1], mesh.meshMax[1]);
  return `X ${formatNumber(x, 1, language)} mm\nY ${formatNumber(y, 1, language)} mm\nZ ${formatNumber(line[column] ?? 0, 4, language)}`;
}

export interface ProbePoint {
  x: number;
  y: number;
  samples: number[];
  z: number;
}
export interface ProbeRun {
  points: ProbePoint[];
  active: boolean;
  updatedAt: number;
  error?: string;
}
export const EMPTY_RUN: ProbeRun = { points: [], active: false, updatedAt: 0 };

const MAX_POINTS = 1024;
const STALE_MS = 90000;
const SAME_POINT_MM = 0.05;
const PROBE_PATTERNS = [
  /probe:\s*at\s+(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s+bed will contact at\s+z\s*=\s*(-?\d+(?:\.\d+)?)/i,
  /probe\s+at\s+(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s+is\s+z\s*=\s*(-?\d+(?:\.\d+)?)/i,
];

/** The run after one console line received at `now`. */
export function probeRunAfter(run: ProbeRun, line: string, now: number): ProbeRun {
  for (const pattern of PROBE_PATTERNS) {
    const match = pattern.exec(line);
    if (!match) continue;
    const [x, y, z] = [Number(match[1]), Number(match[2]), Number(match[3])];
    const current = !run.active || now - run.updatedAt > STALE_MS ? { points: [], active: true, updatedAt: now } : run;
    const last = current.points.at(-1);
    let points: ProbePoint[];
    if (last && Math.abs(last.x - x) <= SAME_POINT_MM && Math.abs(last.y - y) <= SAME_POINT_MM) {
      const samples = [...last.samples, z];
      points = [...current.points.slice(0, -1), { ...last, samples, z: samples.reduce((sum, value) => sum + value, 0) / samples.length }];
    } else if (current.points.length < MAX_POINTS) points = [...current.points, { x, y, samples: [z], z }];
    else points = current.points;
    return { points, active: true, updatedAt: now };
  }
  if (/mesh bed leveling complete/i.test(line)) return { ...run, active: false, updatedAt: now };
  const failure = /^\s*!!\s*(.+)$/.exec(line);
  if (run.active && failure) return { ...run, active: false, error: failure[1], updatedAt: now };
  if (/probe samples exceed tolerance/i.test(line) && run.points.length) return { ...run, points: run.points.slice(0, -1), updatedAt: now };
  return run;
}

/** Whether a console line reports a probe result. */
export const isProbeLine = (line: string): boolean => PROBE_PATTERNS.some((pattern) => pattern.test(line));

/** A line of the printer's G-code store: its text and time (ms). */
export interface StoredLine {
  message: string;
  timestamp: number;
}

/** Entries read from the store when the tab opens, and the newest probe line's ages that allow a rebuild. */
export const STORE_REPLAY_COUNT = 600;
export const FIRST_REBUILD_MAX_AGE_S = 600;
export const REBUILD_MAX_AGE_S = 60;
export const REBUILD_ACTIVE_MS = 4000;
export const REBUILD_IDLE_MS = 15000;

/** Whether the store's newest probe line is at most `maxAgeSeconds` older than its newest entry. */
export function probeLineRecent(lines: readonly StoredLine[], maxAgeSeconds: number): boolean {
  const newest = lines.at(-1);
  const probe = [...lines].reverse().find((line) => isProbeLine(line.message));
  return !!newest && !!probe && newest.timestamp - probe.timestamp <= maxAgeSeconds * 1000;
}

/** The run the store's lines make when replayed in order, their times shifted so the newest is `now`. */
export function replayedProbeRun(lines: readonly StoredLine[], now: number): ProbeRun {
  const shift = now - (lines.at(-1)?.timestamp ?? now);
  return lines.reduce((run, line) => probeRunAfter(run, line.message, line.timestamp + shift), EMPTY_RUN);
}

/** The run kept after a rebuild: the rebuilt one when it has at least as many points. */
export const afterRebuild = (current: ProbeRun, rebuilt: ProbeRun): ProbeRun => (rebuilt.points.length >= current.points.length ? rebuilt : current);

export const profileCommand = (action: 'LOAD' | 'SAVE' | 'REMOVE', name: string) => `BED_MESH_PROFILE ${action}="${name}"`;
