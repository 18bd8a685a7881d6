// Where the miniature's camera looks from: a fit of the bed and the part
// together blended with a fit of the part alone, so a small part fills the
// card and a large one shows its whole bed.
import type { Plate } from '../../services/gcode/toolpath/facts';

export type Vec3 = [number, number, number];

export const AZIMUTH = (-34 * Math.PI) / 180;
export const ELEVATION = (31 * Math.PI) / 180;
export const FOV_DEG = 16;
export const DEFAULT_FILL = 0.62;
export const BED_THICKNESS = 5;
const BLEND_FROM = 0.72;
const BLEND_TO = 1;
const BED_MARGIN = 1.06;

export interface Stand {
  ground: number;
  ceiling: number;
}

export interface Framing {
  /** The point looked at, at orbit 0. */
  target: Vec3;
  distance: number;
  /** Half the view's height at the target, mm. */
  halfHeight: number;
  /** 1 when the view zooms in on a small part, 0 when it shows the whole bed. */
  zoomShare: number;
  /** The camera's direction from the target at orbit 0 (unit). */
  direction: Vec3;
}

export const DEFAULT_PLATE: Plate = { minX: 0, minY: 0, sizeX: 400, sizeY: 400 };

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

/** Camera basis at orbit 0: towards the camera, right and up on screen. */
export function viewBasis(): { direction: Vec3; right: Vec3; up: Vec3 } {
  const c = Math.cos(ELEVATION);
  const direction: Vec3 = [Math.sin(AZIMUTH) * c, -Math.cos(AZIMUTH) * c, Math.sin(ELEVATION)];
  const right: Vec3 = [Math.cos(AZIMUTH), Math.sin(AZIMUTH), 0];
  const up: Vec3 = [direction[1] * right[2] - direction[2] * right[1], direction[2] * right[0] - direction[0] * right[2], direction[0] * right[1] - direction[1] * right[0]];
  return { direction, right, up };
}

const corners = (min: Vec3, max: Vec3): Vec3[] => [0, 1, 2, 3, 4, 5, 6, 7].map((i) => [i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]]);

interface Fit {
  x: number;
  y: number;
  depth: number;
  half: number;
}

function fit(points: Vec3[], aspect: number): Fit {
  const { direction, right, up } = viewBasis();
  const xs = points.map((p) => dot(p, right));
  const ys = points.map((p) => dot(p, up));
  const depths = points.map((p) => dot(p, direction));
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  return { x: (x0 + x1) / 2, y: (y0 + y1) / 2, depth: (Math.min(...depths) + Math.max(...depths)) / 2, half: Math.max((y1 - y0) / 2, (x1 - x0) / 2 / aspect) };
}

const smoothstep = (edge0: number, edge1: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
};

export function frameMiniature(plate: Plate, part: { min: Vec3; max: Vec3 } | null, aspect: number, fill = DEFAULT_FILL, stand?: Stand): Framing {
  const { direction, right, up } = viewBasis();
  const bed = corners([plate.minX, plate.minY, -BED_THICKNESS], [plate.minX + plate.sizeX, plate.minY + plate.sizeY, 0]);
  const points = part ? [...bed, ...corners(part.min, part.max)] : bed;
  const combined = fit(points, aspect);
  combined.half *= BED_MARGIN;
  let view = combined;
  let zoomShare = 0;
  if (part) {
    const alone = fit(corners(part.min, part.max), aspect);
    alone.half /= fill;
    const t = smoothstep(BLEND_FROM, BLEND_TO, alone.half / combined.half);
    const mix = (a: number, b: number) => a + (b - a) * t;
    view = { x: mix(alone.x, combined.x), y: mix(alone.y, combined.y), depth: mix(alone.depth, combined.depth), half: mix(alone.half, combined.half) };
    zoomShare = 1 - t;
    if (stand) {
      const ys = corners(part.min, part.max).map((p) => dot(p, up));
      const [base, top] = [Math.min(...ys), Math.max(...ys)];
      const room = stand.ground - stand.ceiling;
      if (room > 0) view.half = Math.max(view.half, (top - base) / (2 * room));
      view.y = base + (stand.ground - 0.5) * 2 * view.half;
    }
  }
  const target: Vec3 = [0, 1, 2].map((k) => view.x * right[k] + view.y * up[k] + view.depth * direction[k]) as Vec3;
  return { target, distance: view.half / Math.tan(((FOV_DEG / 2) * Math.PI) / 180), halfHeight: view.half, zoomShare, direction };
}

/** Where a point lands on the card at orbit 0, as fractions from the left and the top (near-orthographic). */
export function screenFraction(framing: Framing, point: Vec3, aspect: number): [number, number] {
  const { right, up } = viewBasis();
  const offset: Vec3 = [point[0] - framing.target[0], point[1] - framing.target[1], point[2] - framing.target[2]];
  return [0.5 + dot(offset, right) / (2 * framing.halfHeight * aspect), 0.5 - dot(offset, up) / (2 * framing.halfHeight)];
}
