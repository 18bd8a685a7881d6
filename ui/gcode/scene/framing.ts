// Where the scene's camera looks from and how far away it stands, in plain
// vector math. The scene's world is Y-up; a model point (x, y, z) with Z up
// stands at (x, z, -y).
export type Vec3 = [number, number, number];

export const FOV_DEG = 35;
export const DEFAULT_VIEW_DIR: Vec3 = [220, 170, 280];
export const TOP_VIEW_DIR: Vec3 = [0, 1, 0.001];
export const REFRAME_SECONDS = 0.42;
const FILL = 0.8;
const HALF_FOV = ((FOV_DEG / 2) * Math.PI) / 180;

export const toWorld = ([x, y, z]: Vec3): Vec3 => [x, z, -y];
export const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
export const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
export const scale = (a: Vec3, k: number): Vec3 => [a[0] * k, a[1] * k, a[2] * k];
export const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export const length = (a: Vec3) => Math.hypot(a[0], a[1], a[2]);
export const normalize = (a: Vec3): Vec3 => {
  const l = length(a);
  return l > 0 ? scale(a, 1 / l) : [0, 1, 0];
};
export const lerp = (a: Vec3, b: Vec3, t: number): Vec3 => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];

/** The camera's right and up axes for a viewing direction (from the target towards the camera). */
export function cameraAxes(direction: Vec3): { right: Vec3; up: Vec3; forward: Vec3 } {
  const forward = scale(normalize(direction), -1);
  const right = normalize(cross(forward, [0, 1, 0]));
  return { right, up: cross(right, forward), forward };
}

export interface Bed {
  size: { x: number; y: number };
  origin: { x: number; y: number };
}

export interface FrameTarget {
  /** World point the camera turns around. */
  target: Vec3;
  /** World half-extents of what must fit. */
  extents: Vec3;
}

/** What the camera frames: the frame of the printed part in live mode, else the plate at half the model height. */
export function frameTarget(bed: Bed, modelHeight: number, live: { min: Vec3; max: Vec3 } | null): FrameTarget {
  if (live) {
    const centre = lerp(live.min, live.max, 0.5);
    const half = scale(sub(live.max, live.min), 0.5);
    return { target: toWorld(centre), extents: [half[0], half[2], half[1]] };
  }
  const centre: Vec3 = [bed.origin.x + bed.size.x / 2, bed.origin.y + bed.size.y / 2, modelHeight / 2];
  return { target: toWorld(centre), extents: [bed.size.x / 2, modelHeight / 2, bed.size.y / 2] };
}

export interface Viewport {
  width: number;
  height: number;
  insets: { left: number; right: number };
}

/** Distance at which the extents fill the free part of the canvas from this direction. */
export function frameDistance(direction: Vec3, extents: Vec3, viewport: Viewport): number {
  const { right, up } = cameraAxes(direction);
  const halfWidth = Math.abs(right[0]) * extents[0] + Math.abs(right[1]) * extents[1] + Math.abs(right[2]) * extents[2];
  const halfHeight = Math.abs(up[0]) * extents[0] + Math.abs(up[1]) * extents[1] + Math.abs(up[2]) * extents[2];
  const free = Math.max(1, viewport.width - viewport.insets.left - viewport.insets.right);
  const aspect = free / Math.max(1, viewport.height);
  const tan = Math.tan(HALF_FOV);
  return Math.max(halfHeight / (tan * FILL), halfWidth / (tan * aspect * FILL), 1);
}

export interface CameraPose {
  target: Vec3;
  /** Unit vector from the target towards the camera. */
  direction: Vec3;
  distance: number;
}

export function framedPose(direction: Vec3, framing: FrameTarget, viewport: Viewport): CameraPose {
  return { target: framing.target, direction: normalize(direction), distance: frameDistance(direction, framing.extents, viewport) };
}

/** Canvas pixel (CSS px, from the top-left) where a world point appears for this pose. */
export function project(point: Vec3, pose: CameraPose, viewport: Viewport): [number, number] {
  const eye = add(pose.target, scale(pose.direction, pose.distance));
  const { right, up, forward } = cameraAxes(pose.direction);
  const v = sub(point, eye);
  const depth = dot(v, forward);
  const tan = Math.tan(HALF_FOV);
  const aspect = viewport.width / Math.max(1, viewport.height);
  const x = dot(v, right) / (depth * tan * aspect);
  const y = dot(v, up) / (depth * tan);
  return [((x + 1) / 2) * viewport.width + viewShift(viewport), ((1 - y) / 2) * viewport.height];
}

/** Sideways shift of the picture so that the model sits between the insets. */
export const viewShift = (viewport: Viewport): number => (viewport.insets.left - viewport.insets.right) / 2;

export type Reframe = 'none' | 'jump' | 'ease';

export interface FrameRequest {
  target: Vec3;
  extents: Vec3;
  direction: Vec3;
  viewKey: number | string | undefined;
}

const same = (a: Vec3, b: Vec3) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** How the camera follows a new frame request: eased for a new direction or view key, placed for a new target. */
export function reframeOf(previous: FrameRequest | null, next: FrameRequest): Reframe {
  if (!previous) return 'jump';
  if (!same(previous.direction, next.direction) || previous.viewKey !== next.viewKey) return 'ease';
  if (!same(previous.target, next.target) || !same(previous.extents, next.extents)) return 'jump';
  return 'none';
}

export const easeInOutCubic = (t: number): number => (t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) ** 3 / 2);

/** The pose part way through an eased re-frame. */
export function blendPose(from: CameraPose, to: CameraPose, t: number): CameraPose {
  const k = easeInOutCubic(Math.min(1, Math.max(0, t)));
  return {
    target: lerp(from.target, to.target, k),
    direction: normalize(lerp(from.direction, to.direction, k)),
    distance: from.distance + (to.distance - from.distance) * k,
  };
}

export interface NavigationLimits {
  minDistance: number;
  maxDistance: number;
  far: number;
}

export function navigationLimits(modelExtent: number, bedSize: number, modelHeight: number): NavigationLimits {
  const largest = Math.max(bedSize, modelHeight);
  return { minDistance: Math.max(2, modelExtent * 0.15), maxDistance: 8 * largest, far: 40 * largest };
}
