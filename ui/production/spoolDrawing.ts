// The spool picture as SVG paths: a small 3-D spool (two flanges with five
// cut-outs, a hub, the filament winding, a loose tail, a gauge ring on the
// front flange) turned by a pose and projected with perspective. Pure.
import { SPOOL_CORE_RATIO, SPOOL_FILL_COLOURS, spoolWindingRadius } from '../services/printers/spoolLook';
import type { SpoolPose } from './spoolMotion';

const EYE = 460;
const CENTRE = { x: 78, y: 76 } as const;
const FLANGE_R = 60;
const WOUND_R = 54;
const HALF_SPACING = 25;
const HOLES = 5;
const HOLE_FROM = 0.42;
const HOLE_TO = 0.82;
const HOLE_WIDTH = 0.72;
const THREADS = 9;
const RING_STEP = 4.6;
const GAUGE_AT = 0.945;
const SEGMENTS = 48;

type Point3 = readonly [number, number, number];
type Point2 = readonly [number, number];

export interface SpoolPaths {
  shadow: { cx: number; cy: number; rx: number; ry: number };
  backFlange: string;
  /** Rings of the winding from the back flange to the front one; empty without filament. */
  rings: string[];
  threads: string[];
  hub: string;
  bore: string;
  frontFlange: string;
  gaugeTrack: string;
  gaugeArc: string;
  tail: string;
}

/** Turns a model point by spin (about the axis), yaw and pitch, then projects it. */
export function project(point: Point3, pose: Pick<SpoolPose, 'yaw' | 'pitch' | 'spin'>, scale: number): Point2 {
  const [x, y, z] = point.map((v) => v * scale) as unknown as Point3;
  const [cs, ss] = [Math.cos(pose.spin), Math.sin(pose.spin)];
  const [x1, y1] = [x * cs - y * ss, x * ss + y * cs];
  const [ca, sa] = [Math.cos(pose.yaw), Math.sin(pose.yaw)];
  const [x2, z2] = [x1 * ca + z * sa, -x1 * sa + z * ca];
  const [cb, sb] = [Math.cos(pose.pitch), Math.sin(pose.pitch)];
  const [y3, z3] = [y1 * cb - z2 * sb, y1 * sb + z2 * cb];
  const k = EYE / (EYE - z3);
  return [CENTRE.x + x2 * k, CENTRE.y - y3 * k];
}

const n = (value: number) => value.toFixed(1);
const polyline = (points: Point2[], closed: boolean) => points.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${n(x)} ${n(y)}`).join('') + (closed ? 'Z' : '');

function ring(radius: number, z: number, pose: SpoolPose, scale: number): string {
  const points = Array.from({ length: SEGMENTS }, (_, i) => {
    const a = (i / SEGMENTS) * 2 * Math.PI;
    return project([radius * Math.cos(a), radius * Math.sin(a), z], pose, scale);
  });
  return polyline(points, true);
}

/** A cut-out: an annular sector between 0.42 and 0.82 of the flange radius, its ends rounded. */
function hole(index: number, z: number, pose: SpoolPose, scale: number): string {
  const mid = (index / HOLES) * 2 * Math.PI;
  const [inner, outer] = [HOLE_FROM * FLANGE_R, HOLE_TO * FLANGE_R];
  const arc = (radius: number, from: number, to: number, steps: number) =>
    Array.from({ length: steps + 1 }, (_, i) => {
      const a = from + ((to - from) * i) / steps;
      return [radius * Math.cos(a), radius * Math.sin(a), z] as Point3;
    });
  const half = HOLE_WIDTH / 2;
  const cap = (outer - inner) / 2;
  const capAt = (angle: number, from: number) =>
    Array.from({ length: 7 }, (_, i) => {
      const centre = (inner + outer) / 2;
      const t = from + (Math.PI * i) / 6;
      const [cx, cy] = [centre * Math.cos(angle), centre * Math.sin(angle)];
      return [cx + cap * Math.cos(angle + t), cy + cap * Math.sin(angle + t), z] as Point3;
    });
  const outline = [...arc(outer, mid - half, mid + half, 8), ...capAt(mid + half, 0), ...arc(inner, mid + half, mid - half, 6), ...capAt(mid - half, Math.PI)];
  return polyline(
    outline.map((p) => project(p, pose, scale)),
    true,
  );
}

function flange(z: number, pose: SpoolPose, scale: number): string {
  return ring(FLANGE_R, z, pose, scale) + Array.from({ length: HOLES }, (_, i) => hole(i, z, pose, scale)).join('');
}

/** The direction a model point's outward normal faces after turning: positive towards the eye. */
function facing(angle: number, pose: SpoolPose): number {
  const a = angle + pose.spin;
  const x1 = Math.cos(a);
  const y1 = Math.sin(a);
  const z2 = -x1 * Math.sin(pose.yaw);
  return y1 * Math.sin(pose.pitch) + z2 * Math.cos(pose.pitch);
}

export function spoolPaths(pose: SpoolPose, scale: number): SpoolPaths {
  const wound = spoolWindingRadius(pose.fill) * WOUND_R;
  const hubR = SPOOL_CORE_RATIO * WOUND_R;
  const hasFilament = wound - hubR > 0.3;
  const rings: string[] = [];
  if (hasFilament) for (let z = -HALF_SPACING; z <= HALF_SPACING + 1e-9; z += RING_STEP) rings.push(ring(wound, z, pose, scale));
  const threads = hasFilament
    ? Array.from({ length: THREADS }, (_, i) => (i / THREADS) * 2 * Math.PI)
        .filter((angle) => facing(angle, pose) > 0)
        .map((angle) =>
          polyline(
            [
              project([wound * Math.cos(angle), wound * Math.sin(angle), -HALF_SPACING], pose, scale),
              project([wound * Math.cos(angle), wound * Math.sin(angle), HALF_SPACING], pose, scale),
            ],
            false,
          ),
        )
    : [];
  // The gauge stays upright: it starts at the top and runs clockwise with the fill.
  const gaugeR = GAUGE_AT * FLANGE_R;
  const front = HALF_SPACING + 0.5;
  const upright = { ...pose, spin: 0 };
  const steps = Math.max(1, Math.round(SEGMENTS * pose.fill));
  const gaugeArc =
    pose.fill > 0.001
      ? polyline(
          Array.from({ length: steps + 1 }, (_, i) => {
            const a = Math.PI / 2 - (2 * Math.PI * pose.fill * i) / steps;
            return project([gaugeR * Math.cos(a), gaugeR * Math.sin(a), front], upright, scale);
          }),
          false,
        )
      : '';
  const tailFrom = -0.9 - pose.spin;
  const [tx, ty] = [Math.cos(tailFrom), Math.sin(tailFrom)];
  const start: Point3 = [wound * tx, wound * ty, 6];
  const bend: Point3 = [start[0] + ty * 16 + 4, start[1] - tx * 16 - 8, 10];
  const end: Point3 = [bend[0] + 8, bend[1] - 18, 12];
  const [p0, p1, p2] = [start, bend, end].map((p) => project(p, pose, scale));
  return {
    shadow: { cx: CENTRE.x, cy: CENTRE.y + (FLANGE_R + 10) * scale, rx: 56 * scale, ry: 6 * scale },
    backFlange: flange(-HALF_SPACING, pose, scale),
    rings,
    threads,
    hub: ring(hubR, HALF_SPACING, pose, scale),
    bore: ring(hubR * 0.4, HALF_SPACING, pose, scale),
    frontFlange: flange(HALF_SPACING, pose, scale),
    gaugeTrack: ring(gaugeR, front, upright, scale),
    gaugeArc,
    tail: hasFilament ? `M${n(p0[0])} ${n(p0[1])}Q${n(p1[0])} ${n(p1[1])} ${n(p2[0])} ${n(p2[1])}` : '',
  };
}

const channels = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const toHex = (rgb: number[]) =>
  `#${rgb
    .map((v) => Math.round(v).toString(16).padStart(2, '0'))
    .join('')
    .toUpperCase()}`;
const mix = (hex: string, towards: number, share: number) => toHex(channels(hex).map((v) => v + (towards - v) * share));

export const luminance = (hex: string) => {
  const [r, g, b] = channels(hex);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
};

export interface SpoolShades {
  body: string;
  edge: string;
  lines: string;
  hatch: boolean;
}

/** The filament's shades: the interface's blue pair under a hatch without a colour; lighter for dark colours, darker lines for light ones. */
export function spoolShades(colour: string | null): SpoolShades {
  if (!colour) return { body: SPOOL_FILL_COLOURS.high, edge: SPOOL_FILL_COLOURS.low, lines: SPOOL_FILL_COLOURS.low, hatch: true };
  const light = luminance(colour);
  if (light < 0.22) return { body: mix(colour, 255, 0.3), edge: colour, lines: mix(colour, 255, 0.5), hatch: false };
  if (light > 0.72) return { body: colour, edge: mix(colour, 0, 0.2), lines: mix(colour, 0, 0.45), hatch: false };
  return { body: colour, edge: mix(colour, 0, 0.25), lines: mix(colour, 0, 0.35), hatch: false };
}
