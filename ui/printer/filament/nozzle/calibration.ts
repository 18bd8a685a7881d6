// Camera calibration against machine coordinates: a grid of image points per
// tool, checked against its validation points, and the mapping of a machine
// point into the picture.
export interface Point {
  x: number;
  y: number;
}

export interface CalibrationSample {
  machine: Point;
  image: Point;
}

export interface ToolCalibration {
  samples: CalibrationSample[];
  validation: CalibrationSample[];
}

export interface CameraCalibration {
  host: string;
  cameraId: string;
  image: { width: number; height: number };
  tools: Partial<Record<0 | 1, ToolCalibration>>;
}

export interface CalibrationGrid {
  xs: number[];
  ys: number[];
  /** points[yi][xi] */
  points: Point[][];
  image: { width: number; height: number };
  residual: { max: number; rms: number };
}

/** Calibrations shipped with the application; none is measured yet, so every printer is uncalibrated. */
export const SHIPPED_CALIBRATIONS: readonly CameraCalibration[] = [];

declare global {
  interface Window {
    /** Calibrations an end-to-end run puts on the window for its fake printers' cameras. */
    __KELVORA_TEST_CALIBRATIONS__?: unknown;
  }
}

const isPoint = (value: unknown): value is Point => typeof value === 'object' && value !== null && Number.isFinite((value as Point).x) && Number.isFinite((value as Point).y);
const isSamples = (value: unknown): value is CalibrationSample[] =>
  Array.isArray(value) && value.every((sample) => typeof sample === 'object' && sample !== null && isPoint(sample.machine) && isPoint(sample.image));
const isToolCalibration = (value: unknown): value is ToolCalibration =>
  typeof value === 'object' && value !== null && isSamples((value as ToolCalibration).samples) && isSamples((value as ToolCalibration).validation);

export function isCameraCalibration(value: unknown): value is CameraCalibration {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as CameraCalibration;
  const image = entry.image as unknown;
  return (
    typeof entry.host === 'string' &&
    typeof entry.cameraId === 'string' &&
    typeof image === 'object' &&
    image !== null &&
    entry.image.width > 0 &&
    entry.image.height > 0 &&
    typeof entry.tools === 'object' &&
    entry.tools !== null &&
    Object.entries(entry.tools).every(([tool, calibration]) => (tool === '0' || tool === '1') && isToolCalibration(calibration))
  );
}

/** The shipped calibrations and the well-formed ones an end-to-end run added. */
export function calibrationsInForce(): readonly CameraCalibration[] {
  const added = typeof window === 'undefined' ? undefined : window.__KELVORA_TEST_CALIBRATIONS__;
  return Array.isArray(added) ? [...SHIPPED_CALIBRATIONS, ...added.filter(isCameraCalibration)] : SHIPPED_CALIBRATIONS;
}

export const MAX_VALIDATION_ERROR_PX = 12;
const EPSILON = 1e-7;

const inImage = (point: Point, image: CalibrationGrid['image']) =>
  point.x >= -EPSILON && point.y >= -EPSILON && point.x <= image.width + EPSILON && point.y <= image.height + EPSILON;

const lerp = (a: Point, b: Point, t: number): Point => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });

export type MapResult = { state: 'inside' | 'estimated'; point: Point } | { state: 'outside' };

/** The cell index of a coordinate: the last interval whose upper edge is not below it, clamped to the edge cells. */
function cellOf(values: number[], value: number): number {
  for (let i = 0; i < values.length - 1; i += 1) if (values[i + 1] >= value) return i;
  return values.length - 2;
}

/** Bilinear interpolation in (or, beyond the edge, extension of) the cell holding the point. */
function interpolate(grid: CalibrationGrid, machine: Point): Point {
  const xi = cellOf(grid.xs, machine.x);
  const yi = cellOf(grid.ys, machine.y);
  const tx = (machine.x - grid.xs[xi]) / (grid.xs[xi + 1] - grid.xs[xi]);
  const ty = (machine.y - grid.ys[yi]) / (grid.ys[yi + 1] - grid.ys[yi]);
  const top = lerp(grid.points[yi][xi], grid.points[yi][xi + 1], tx);
  const bottom = lerp(grid.points[yi + 1][xi], grid.points[yi + 1][xi + 1], tx);
  return lerp(top, bottom, ty);
}

export function mapToImage(grid: CalibrationGrid, machine: Point): MapResult {
  const { xs, ys } = grid;
  const [x0, x1, y0, y1] = [xs[0], xs[xs.length - 1], ys[0], ys[ys.length - 1]];
  const inside = machine.x >= x0 - EPSILON && machine.x <= x1 + EPSILON && machine.y >= y0 - EPSILON && machine.y <= y1 + EPSILON;
  // Beyond the hull by at most one edge cell on every side.
  const near = machine.x >= x0 - (xs[1] - x0) && machine.x <= x1 + (x1 - xs[xs.length - 2]) && machine.y >= y0 - (ys[1] - y0) && machine.y <= y1 + (y1 - ys[ys.length - 2]);
  if (!inside && !near) return { state: 'outside' };
  const point = interpolate(grid, machine);
  if (!inImage(point, grid.image)) return { state: 'outside' };
  return { state: inside ? 'inside' : 'estimated', point };
}

/** The grid of a tool's samples, or null when the samples or their validation do not hold. */
export function buildGrid(calibration: ToolCalibration, image: CalibrationGrid['image']): CalibrationGrid | null {
  const { samples, validation } = calibration;
  if (samples.some((sample) => !inImage(sample.image, image))) return null;
  const xs = [...new Set(samples.map((sample) => sample.machine.x))].sort((a, b) => a - b);
  const ys = [...new Set(samples.map((sample) => sample.machine.y))].sort((a, b) => a - b);
  if (xs.length < 2 || ys.length < 2 || samples.length !== xs.length * ys.length) return null;
  const points: (Point | undefined)[][] = ys.map(() => xs.map(() => undefined));
  for (const sample of samples) {
    const row = points[ys.indexOf(sample.machine.y)];
    const column = xs.indexOf(sample.machine.x);
    if (row[column]) return null;
    row[column] = sample.image;
  }
  const grid: CalibrationGrid = { xs, ys, points: points as Point[][], image, residual: { max: 0, rms: 0 } };
  const sampled = new Set(samples.map((sample) => `${sample.machine.x},${sample.machine.y}`));
  const errors: number[] = [];
  for (const check of validation) {
    if (sampled.has(`${check.machine.x},${check.machine.y}`) || !inImage(check.image, image)) return null;
    const mapped = mapToImage(grid, check.machine);
    if (mapped.state !== 'inside') return null;
    const error = Math.hypot(mapped.point.x - check.image.x, mapped.point.y - check.image.y);
    if (error > MAX_VALIDATION_ERROR_PX) return null;
    errors.push(error);
  }
  if (validation.length < 4) return null;
  grid.residual = { max: Math.max(...errors), rms: Math.sqrt(errors.reduce((sum, error) => sum + error * error, 0) / errors.length) };
  return grid;
}

/** The grid for a printer host, camera and tool in the given table, else null ("uncalibrated"). */
export function calibrationFor(table: readonly CameraCalibration[], host: string, cameraId: string, tool: 0 | 1): CalibrationGrid | null {
  const entry = table.find((item) => item.host === host && item.cameraId === cameraId);
  const toolCalibration = entry?.tools[tool];
  return entry && toolCalibration ? buildGrid(toolCalibration, entry.image) : null;
}
