// The printer shapes as axis-aligned boxes tagged with surface kinds, and the
// plain arrays the renderer draws from them: triangles with kind and rise,
// the unique outline edges, the gantry, the head, the footprint, the pick box.
// Printer space: x across, y up, z toward the front (the camera).
import { SHAPE_HEIGHT, type Shape } from '../layout';

export type Vec3 = readonly [number, number, number];

export const SURFACE = { body: 0, light: 1, strip: 2, screen: 3, frame: 4, inner: 5, plate: 6, lamp: 7 } as const;
export type Surface = keyof typeof SURFACE;
export type Face = 'front' | 'back' | 'left' | 'right' | 'top' | 'bottom';

export interface Box {
  min: Vec3;
  max: Vec3;
  kind: Surface;
  /** A hollow box leaves this face out. */
  open?: Face;
  /** Small details draw no outline. */
  noContour?: boolean;
}

export interface ShapeSpec {
  width: number;
  depth: number;
  height: number;
  bedHeight: number;
  bedRadius: number;
  partTop: number;
  chamber: { min: Vec3; max: Vec3 } | null;
  lamp: Vec3 | null;
  boxes: readonly Box[];
}

const box = (min: Vec3, max: Vec3, kind: Surface, extra: Partial<Box> = {}): Box => ({ min, max, kind, ...extra });
const detail = { noContour: true } as const;

/** Four boxes of a frame around x0..x1 × y0..y1 at depth z0..z1, `bar` thick. */
function frameAround(x0: number, x1: number, y0: number, y1: number, z0: number, z1: number, bar: number, kind: Surface): Box[] {
  return [
    box([x0, y1 - bar, z0], [x1, y1, z1], kind),
    box([x0, y0, z0], [x1, y0 + bar, z1], kind),
    box([x0, y0 + bar, z0], [x0 + bar, y1 - bar, z1], kind),
    box([x1 - bar, y0 + bar, z0], [x1, y1 - bar, z1], kind),
  ];
}

const RK730: Box[] = [
  // Casters.
  ...[-0.44, 0.44].flatMap((x) => [-0.5, 0.5].map((z) => box([x - 0.04, 0, z - 0.04], [x + 0.04, 0.08, z + 0.04], 'frame', detail))),
  // Lower cabinet with its door.
  box([-0.515, 0.08, -0.625], [0.515, 1.2389, 0.605], 'body'),
  box([-0.49, 0.12, 0.605], [0.49, 1.2, 0.618], 'light'),
  box([0.38, 0.58, 0.618], [0.42, 0.78, 0.625], 'frame', detail),
  // Chamber: back wall, roof, posts around the glass, the bed and its lamps.
  box([-0.515, 1.2389, -0.625], [0.515, 2.72, -0.6], 'inner'),
  box([-0.515, 2.72, -0.625], [0.515, 2.75, 0.625], 'body'),
  ...[-0.515, 0.5].flatMap((x) => [-0.6, 0.615].map((z) => box([x, 1.2389, z], [x + 0.015, 2.72, z + 0.01], 'frame'))),
  box([-0.46, 1.35, -0.46], [0.46, 1.38, 0.46], 'plate'),
  box([-0.05, 1.2389, -0.05], [0.05, 1.35, 0.05], 'inner', detail),
  box([0.47, 1.26, 0.612], [0.5, 2.7, 0.625], 'strip'),
  ...[-0.3, 0.3].map((x) => box([x - 0.07, 2.45, -0.6], [x + 0.07, 2.49, -0.575], 'lamp', detail)),
  // Vents on the left side.
  ...[0.55, 0.62, 0.69].map((y) => box([-0.525, y, -0.35], [-0.515, y + 0.025, 0.35], 'light', detail)),
  // Touch screen on a bracket, a shelf and a keyboard below it.
  box([-0.62, 0.9, 0.1], [-0.6, 1.55, 0.14], 'frame'),
  box([-0.685, 1.55, 0.05], [-0.535, 1.8, 0.12], 'body'),
  box([-0.675, 1.56, 0.12], [-0.545, 1.79, 0.125], 'screen', detail),
  box([-0.685, 0.98, -0.05], [-0.515, 1.0, 0.4], 'frame'),
  box([-0.675, 1.0, 0.05], [-0.525, 1.02, 0.35], 'light', detail),
];

const ENCLOSED: Box[] = [
  box([-0.75, 0, -0.7], [0.75, 0.1222, 0.68], 'body'),
  box([-0.75, 1.16, -0.7], [0.75, 1.44, 0.68], 'body'),
  box([-0.75, 0.1222, -0.7], [-0.59, 1.16, 0.68], 'body'),
  box([0.59, 0.1222, -0.7], [0.75, 1.16, 0.68], 'body'),
  box([-0.59, 0.1222, -0.7], [0.59, 1.16, -0.65], 'inner'),
  // Bevelled front frame around the door opening.
  ...frameAround(-0.75, 0.75, 0, 1.44, 0.68, 0.695, 0.12, 'frame'),
  ...frameAround(-0.64, 0.64, 0.09, 1.21, 0.672, 0.688, 0.05, 'light'),
  box([0.36, 1.335, 0.695], [0.58, 1.425, 0.7], 'screen', detail),
  box([-0.5, 0.27, -0.5], [0.5, 0.3, 0.5], 'plate'),
  box([-0.5, 0.24, 0.5], [0.5, 0.27, 0.52], 'strip'),
  box([-0.08, 0.82, -0.65], [0.08, 0.86, -0.625], 'lamp', detail),
];

const OPEN: Box[] = [
  box([-0.61, 0, -0.61], [0.61, 0.16, 0.6], 'body'),
  box([-0.5, 0.05, 0.6], [0.5, 0.1, 0.61], 'strip'),
  ...[-0.61, 0.55].flatMap((x) => [-0.61, 0.55].map((z) => box([x, 0.16, z], [x + 0.06, 1.56, z + 0.06], 'frame'))),
  box([-0.61, 1.56, -0.61], [0.61, 1.62, -0.55], 'frame'),
  box([-0.61, 1.56, 0.55], [0.61, 1.62, 0.61], 'frame'),
  box([-0.61, 1.56, -0.55], [-0.55, 1.62, 0.55], 'frame'),
  box([0.55, 1.56, -0.55], [0.61, 1.62, 0.55], 'frame'),
  box([-0.44, 0.27, -0.44], [0.44, 0.3, 0.44], 'plate'),
  box([-0.06, 0.16, -0.06], [0.06, 0.27, 0.06], 'inner', detail),
  box([0.2, 0.03, 0.6], [0.4, 0.12, 0.61], 'screen', detail),
];

export const SHAPES: Record<Shape, ShapeSpec> = {
  rk730: {
    width: 1.2,
    depth: 1.25,
    height: SHAPE_HEIGHT.rk730,
    bedHeight: 1.38,
    bedRadius: 0.46,
    partTop: 2.59,
    chamber: { min: [-0.5, 1.2389, -0.6], max: [0.5, 2.72, 0.615] },
    lamp: [0.3, 2.47, -0.42],
    boxes: RK730,
  },
  enclosed: {
    width: 1.5,
    depth: 1.4,
    height: SHAPE_HEIGHT.enclosed,
    bedHeight: 0.3,
    bedRadius: 0.5,
    partTop: 1.04,
    chamber: { min: [-0.59, 0.1222, -0.65], max: [0.59, 1.16, 0.68] },
    lamp: [0, 0.84, -0.5],
    boxes: ENCLOSED,
  },
  open: { width: 1.22, depth: 1.22, height: SHAPE_HEIGHT.open, bedHeight: 0.3, bedRadius: 0.44, partTop: 1.3, chamber: null, lamp: null, boxes: OPEN },
};

export const GANTRY = { height: 0.05, depth: 0.06 } as const;
export const HEAD = { width: 0.15, height: 0.13, depth: 0.17, below: 0.105, nozzle: 0.02 } as const;
export const FOOTPRINT = { margin: 0.07, lift: 0.012 } as const;

/** Half the gantry bar's span: 0.46 × width, kept inside the chamber's right wall. */
export const gantryHalfSpan = (spec: ShapeSpec) => (spec.chamber ? Math.min(0.46 * spec.width, spec.chamber.max[0] - 0.015) : 0.46 * spec.width);

export function gantryBoxes(spec: ShapeSpec): { bar: Box; head: Box } {
  const half = gantryHalfSpan(spec);
  return {
    bar: box([-half, -GANTRY.height / 2, -GANTRY.depth / 2], [half, GANTRY.height / 2, GANTRY.depth / 2], 'frame'),
    head: box([-HEAD.width / 2, -HEAD.below, -HEAD.depth / 2], [HEAD.width / 2, HEAD.height - HEAD.below, HEAD.depth / 2], 'light'),
  };
}

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

export function boundsOf(boxes: readonly Box[]): Bounds {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const b of boxes)
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k]!, b.min[k]!);
      max[k] = Math.max(max[k]!, b.max[k]!);
    }
  return { min: min as unknown as Vec3, max: max as unknown as Vec3 };
}

/** The invisible pick box: the bounds widened 0.25 in x and z, reaching 0.35 above the top. */
export function pickBounds(spec: ShapeSpec): Bounds {
  const { min, max } = boundsOf(spec.boxes);
  return { min: [min[0] - 0.25, min[1], min[2] - 0.25], max: [max[0] + 0.25, max[1] + 0.35, max[2] + 0.25] };
}

/** Corners of a box, index bits: x (1), y (2), z (4). */
const cornerOf = (b: Box, c: number): Vec3 => [c & 1 ? b.max[0] : b.min[0], c & 2 ? b.max[1] : b.min[1], c & 4 ? b.max[2] : b.min[2]];

// Faces as corner quads wound outward.
const FACES: Record<Face, readonly [number, number, number, number]> = {
  left: [0, 4, 6, 2],
  right: [1, 3, 7, 5],
  bottom: [0, 1, 5, 4],
  top: [2, 6, 7, 3],
  back: [0, 2, 3, 1],
  front: [4, 5, 7, 6],
};
const BOX_EDGES: readonly (readonly [number, number])[] = [
  [0, 1],
  [2, 3],
  [4, 5],
  [6, 7],
  [0, 2],
  [1, 3],
  [4, 6],
  [5, 7],
  [0, 4],
  [1, 5],
  [2, 6],
  [3, 7],
];

export interface Triangles {
  positions: Float32Array;
  kinds: Float32Array;
  rises: Float32Array;
}

/** The boxes' faces as triangles, each vertex with its surface kind and rise (0 low, 1 high). */
export function boxTriangles(boxes: readonly Box[]): Triangles {
  const positions: number[] = [];
  const kinds: number[] = [];
  const rises: number[] = [];
  for (const b of boxes)
    for (const [face, quad] of Object.entries(FACES) as [Face, readonly number[]][]) {
      if (face === b.open) continue;
      for (const c of [quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]]) {
        positions.push(...cornerOf(b, c!));
        kinds.push(SURFACE[b.kind]);
        rises.push(c! & 2 ? 1 : 0);
      }
    }
  return { positions: new Float32Array(positions), kinds: new Float32Array(kinds), rises: new Float32Array(rises) };
}

export interface Edge {
  a: Vec3;
  b: Vec3;
  riseA: number;
  riseB: number;
}

const pointKey = (p: Vec3) => p.map((v) => v.toFixed(5)).join(',');

/** The boxes' outline edges, each once (corners compared to 5 decimals); boxes without contour add none. */
export function uniqueEdges(boxes: readonly Box[]): Edge[] {
  const seen = new Set<string>();
  const edges: Edge[] = [];
  for (const b of boxes) {
    if (b.noContour) continue;
    for (const [i, j] of BOX_EDGES) {
      const [a, c] = [cornerOf(b, i), cornerOf(b, j)];
      const [ka, kc] = [pointKey(a), pointKey(c)];
      const key = ka < kc ? `${ka}|${kc}` : `${kc}|${ka}`;
      if (seen.has(key)) continue;
      seen.add(key);
      edges.push({ a, b: c, riseA: i & 2 ? 1 : 0, riseB: j & 2 ? 1 : 0 });
    }
  }
  return edges;
}

/** The footprint outline 0.07 outside the body, just above the floor. */
export function footprintEdges(spec: ShapeSpec): Edge[] {
  const { min, max } = boundsOf(spec.boxes);
  const [x0, x1, z0, z1] = [min[0] - FOOTPRINT.margin, max[0] + FOOTPRINT.margin, min[2] - FOOTPRINT.margin, max[2] + FOOTPRINT.margin];
  const y = FOOTPRINT.lift;
  const corners: Vec3[] = [
    [x0, y, z0],
    [x1, y, z0],
    [x1, y, z1],
    [x0, y, z1],
  ];
  return corners.map((a, i) => ({ a, b: corners[(i + 1) % 4]!, riseA: 0, riseB: 0 }));
}
