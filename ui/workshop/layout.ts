// Where printers and the rack stand on the floor, the camera poses that look
// at them, and the critically damped smoothing every eased value uses. Pure.

export type Shape = 'rk730' | 'enclosed' | 'open';

export interface Spot {
  x: number;
  z: number;
  yaw: number;
  row: number;
  stop: number;
}

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}
export interface Pose {
  position: Vec3;
  target: Vec3;
}

export const FEW_PRINTERS = 5;
const ARC_SPACING = 3.2;
const ARC_BEND = 0.055;
const ROW_SIZE = 4;
const ROW_SPACING = 4.7;
const ROW_DEPTH = 4.9;
const FACING_DISTANCE = 16;
/** The scene camera's vertical field of view in degrees; the layouts frame their printers by its half. */
export const CAMERA_FOV_DEG = 30;
export const HALF_FOV = ((CAMERA_FOV_DEG / 2) * Math.PI) / 180;

/** How tall each printer shape stands; the scene's models and the tags and menus above them read it. */
export const SHAPE_HEIGHT: Record<Shape, number> = { rk730: 2.75, enclosed: 1.44, open: 1.62 };

const facing = (x: number) => -Math.atan2(x, FACING_DISTANCE);
const arcZ = (x: number) => ARC_BEND * x * x;

/** Floor spots of n printers in list order: an arc for a few, else rows of 4 toured serpentine. */
export function layoutPrinters(n: number): Spot[] {
  if (n <= FEW_PRINTERS) {
    return Array.from({ length: n }, (_, i) => {
      const x = (i - (n - 1) / 2) * ARC_SPACING;
      return { x, z: arcZ(x), yaw: facing(x), row: 0, stop: i + 1 };
    });
  }
  const rows = Math.ceil(n / ROW_SIZE);
  return Array.from({ length: n }, (_, i) => {
    const row = Math.floor(i / ROW_SIZE);
    const column = i % ROW_SIZE;
    const inRow = Math.min(ROW_SIZE, n - row * ROW_SIZE);
    const x = (column - (inRow - 1) / 2) * ROW_SPACING + ((row % 2 === 1 ? 1 : -1) * ROW_SPACING) / 4;
    const z = ((rows - 1) / 2) * ROW_DEPTH - row * ROW_DEPTH;
    const tourColumn = row % 2 === 0 ? column : inRow - 1 - column;
    return { x, z, yaw: facing(x), row, stop: row * ROW_SIZE + tourColumn + 1 };
  });
}

/** The add-printer spot: half a spacing right of the last printer. */
export function addSpot(spots: readonly Spot[]): { x: number; z: number } {
  const last = spots[spots.length - 1];
  if (!last) return { x: 0, z: 0 };
  if (spots.length <= FEW_PRINTERS) {
    const x = last.x + ARC_SPACING / 2;
    return { x, z: arcZ(x) };
  }
  return { x: last.x + ROW_SPACING / 2, z: last.z };
}

/** The rack's spot: at the origin without printers, else left of the first row. */
export function rackSpot(spots: readonly Spot[], rackWidth: number): { x: number; z: number; yaw: number } {
  const first = spots.filter((s) => s.row === 0);
  if (first.length === 0) return { x: 0, z: 0, yaw: 0 };
  const x = Math.min(...first.map((s) => s.x)) - 0.75 - 1.5 - rackWidth / 2;
  const z = spots.length > FEW_PRINTERS ? first[0]!.z - 1 : arcZ(x);
  return { x, z, yaw: facing(x) };
}

/** The overview pose over every printer (and the rack's extent when given), for a canvas of aspect a. */
export function overviewPose(spots: readonly Spot[], aspect: number, rack?: { x: number; halfWidth: number }): Pose {
  const many = spots.length > FEW_PRINTERS;
  const rows = spots.length === 0 ? 1 : Math.max(...spots.map((s) => s.row)) + 1;
  const xs = spots.map((s) => s.x);
  const zs = spots.map((s) => s.z);
  const half = xs.length ? Math.max(...xs.map(Math.abs)) : 0;
  let left = -half;
  let right = half;
  if (rack) {
    left = Math.min(left, rack.x - rack.halfWidth);
    right = Math.max(right, rack.x + rack.halfWidth);
  }
  const middle = rack ? (left + right) / 2 : 0;
  const spread = rack ? (right - left) / 2 : half;
  const edge = Math.max(Math.abs(left), Math.abs(right));
  const zc = zs.length ? (Math.min(...zs) + Math.max(...zs)) / 2 : 0;
  const j = Math.max(11.5, (spread + 2.5) / (Math.tan(HALF_FOV) * aspect) + (many ? 0 : ARC_BEND * edge * edge)) + (many ? 5 : 0);
  return {
    position: { x: middle, y: 0.19 * j + (rows - 1) * 2.7, z: zc + j },
    target: { x: middle, y: many ? 0.3 : 0.82, z: zc },
  };
}

/** The close-up pose of a printer of model height h. */
export function closeUpPose(spot: Pick<Spot, 'x' | 'z' | 'row'>, height: number): Pose {
  const side = Math.min(1, Math.max(-1, 0.14 * spot.x));
  const look = Math.max(1.02, 0.6 * height);
  return {
    position: { x: spot.x + side, y: 2.05 + (look - 1.02) + 0.55 * spot.row, z: spot.z + 8.8 },
    target: { x: spot.x, y: look, z: spot.z },
  };
}

export interface Smoothed {
  value: number;
  velocity: number;
}

/** One critically damped step of value toward goal over smoothing time s. */
export function smoothStep(value: number, velocity: number, goal: number, s: number, dt: number): Smoothed {
  const omega = 2 / Math.max(0.0001, s);
  const x = omega * dt;
  const k = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  const change = value - goal;
  const temp = (velocity + omega * change) * dt;
  let nextVelocity = (velocity - omega * temp) * k;
  let next = goal + (change + temp) * k;
  if (goal - value > 0 === next > goal) {
    next = goal;
    nextVelocity = 0;
  }
  return { value: next + 0, velocity: nextVelocity + 0 };
}

export const approach = (value: number, goal: number, rate: number, dt: number) => value + (goal - value) * (1 - Math.exp(-rate * dt));
