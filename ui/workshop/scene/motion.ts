// Per-frame easing of what moves in a printer: hover, the shown progress of
// its part, the head circling over the bed and the gantry rising with the
// part; and the look's cross-fade. A still scene takes every goal at once. Pure.
import { approach, smoothStep, type Smoothed } from '../layout';
import { gantryTarget, headTarget, type PartModel } from './parts';
import { gantryHalfSpan, type ShapeSpec } from './shapes';

const HOVER_SMOOTHING = 0.14;
const SOLID_RATE = 5;
const PROGRESS_RATE = 4;
const HEAD_RATE = 14;
const PARK_RATE = 3;
const GANTRY_RATE = 4;
const PHASE_SPEED = 2.2;
const SNAP = 0.0001;

export interface PrinterMotion {
  hover: Smoothed;
  phase: number;
  headX: number;
  headZ: number;
  /** Null until the first step sets it at once. */
  gantryY: number | null;
  /** The part's shown progress. */
  shown: number;
}

export interface MotionInputs {
  spec: ShapeSpec;
  hover: number;
  /** The printer prints a job of its own. */
  printing: boolean;
  /** The job's progress (printing or paused), for the gantry when no part is shown. */
  jobProgress: number;
  part: { model: PartModel; scale: number; progress: number; exact: boolean } | null;
  still: boolean;
  dt: number;
}

export function restingMotion(spec: ShapeSpec, hover: number, phase: number): PrinterMotion {
  const parked = headTarget(spec, false, 0);
  return { hover: { value: hover, velocity: 0 }, phase, headX: parked.x, headZ: parked.z, gantryY: null, shown: 0 };
}

/** The motion one frame later; also whether the head prints (the hot point shows). */
export function stepMotion(m: PrinterMotion, { spec, hover, printing, jobProgress, part, still, dt }: MotionInputs): { motion: PrinterMotion; hot: boolean } {
  const next = { ...m };
  next.hover = still ? { value: hover, velocity: 0 } : smoothStep(m.hover.value, m.hover.velocity, hover, HOVER_SMOOTHING, dt);
  if (part) {
    next.shown = part.exact || still ? part.progress : approach(m.shown, part.progress, PROGRESS_RATE, dt);
    if (Math.abs(next.shown - part.progress) < SNAP) next.shown = part.progress;
  }
  const toyPrinting = !!part?.exact && part.progress < 1;
  const hot = printing || toyPrinting;
  if (hot) next.phase = m.phase + dt * PHASE_SPEED * (toyPrinting ? PHASE_SPEED : 1);
  const head = headTarget(spec, hot, next.phase);
  const rate = hot ? HEAD_RATE : PARK_RATE;
  const half = gantryHalfSpan(spec);
  next.headX = Math.max(-half, Math.min(half, still ? head.x : approach(m.headX, head.x, rate, dt)));
  next.headZ = still ? head.z : approach(m.headZ, head.z, rate, dt);
  const gantry = gantryTarget(spec, part, part ? next.shown : jobProgress);
  next.gantryY = m.gantryY === null || still ? gantry : approach(m.gantryY, gantry, GANTRY_RATE, dt);
  return { motion: next, hot };
}

/** The look's blend (0 contour, 1 model) one frame later. */
export function stepSolid(solid: number, model: boolean, still: boolean, dt: number): number {
  const goal = model ? 1 : 0;
  const next = still ? goal : approach(solid, goal, SOLID_RATE, dt);
  return Math.abs(next - goal) < SNAP ? goal : next;
}
