// The filament rack's layout: up to three units of five levels, the turn of
// the spools on a level, where each spool stands and the camera pose that
// looks at the rack. Pure.
import { HALF_FOV, type Pose } from '../layout';

export const UNIT_WIDTH = 2.02;
export const UNIT_INNER = 1.94;
export const UNIT_POST = 0.04;
export const UNIT_DEPTH = 0.5;
export const UNIT_HEIGHT = 2.645;
export const BOARD_BASE = 0.12;
export const BOARD_STEP = 0.5;
export const BOARD_THICK = 0.025;
export const LEVELS = 5;
export const UNIT_STEP_X = 1.4544;
export const UNIT_STEP_Z = 1.3;
export const MAX_UNITS = 3;
export const SPOOLS_PER_UNIT = 55;
export const RACK_CAPACITY = MAX_UNITS * SPOOLS_PER_UNIT;
export const SPOOL_RADIUS = 0.188;
/** A spool's width across its axis and along it at the largest look scale. */
const SPOOL_SPAN = 0.42864;
const SPOOL_THICK = 0.139308;
const SPOOL_GAP = 0.035;
const MIN_TURN = (28 * Math.PI) / 180;
const MAX_TURN = Math.PI / 2;
const BISECTIONS = 32;
const BEHIND_CENTRE = 0.01;
const POSE_MARGIN = 1.36;
const POSE_SIDE = (12 * Math.PI) / 180;
const POSE_ABOVE = (12 * Math.PI) / 180;

export const unitCount = (spools: number) => Math.min(MAX_UNITS, Math.ceil(Math.max(0, spools) / SPOOLS_PER_UNIT));

/** Spools on one level of a unit holding `count` spools. */
export const spoolsPerLevel = (count: number) => Math.min(11, Math.max(4, Math.ceil(count / LEVELS)));

const levelFits = (perLevel: number, turn: number) => perLevel * (SPOOL_SPAN * Math.cos(turn) + SPOOL_THICK * Math.sin(turn) + SPOOL_GAP) <= UNIT_INNER;

/** The turn (radians about the vertical) that lets `perLevel` spools fit on a level. */
export function spoolTurn(perLevel: number): number {
  if (levelFits(perLevel, MIN_TURN)) return MIN_TURN;
  if (!levelFits(perLevel, MAX_TURN)) return MAX_TURN;
  let low = MIN_TURN;
  let high = MAX_TURN;
  for (let i = 0; i < BISECTIONS; i++) {
    const middle = (low + high) / 2;
    if (levelFits(perLevel, middle)) high = middle;
    else low = middle;
  }
  return high;
}

export interface RackSize {
  units: number;
  width: number;
  depth: number;
  height: number;
}

export function rackSize(spools: number): RackSize {
  const units = Math.max(1, unitCount(spools));
  return { units, width: UNIT_WIDTH + (units - 1) * UNIT_STEP_X, depth: UNIT_DEPTH + (units - 1) * UNIT_STEP_Z, height: UNIT_HEIGHT };
}

/** The centre of unit k in the rack's own frame: further units stand left and back, the group centred. */
export function unitCentre(k: number, units: number): { x: number; z: number } {
  const middle = (units - 1) / 2;
  return { x: -(k - middle) * UNIT_STEP_X + 0, z: -(k - middle) * UNIT_STEP_Z + 0 };
}

export interface SpoolSpot {
  unit: number;
  level: number;
  column: number;
  /** Centre of the spool's footing on its board, in the rack's own frame. */
  x: number;
  y: number;
  z: number;
  turn: number;
  /** Width of the spool's column. */
  span: number;
}

/** Where each of `count` spools stands (index order, at most the capacity). */
export function spoolSpots(count: number): SpoolSpot[] {
  const total = Math.min(RACK_CAPACITY, Math.max(0, count));
  const units = Math.max(1, unitCount(total));
  const perUnit = Array.from({ length: units }, (_, u) => Math.min(SPOOLS_PER_UNIT, total - u * SPOOLS_PER_UNIT));
  return Array.from({ length: total }, (_, i) => {
    const unit = Math.floor(i / SPOOLS_PER_UNIT);
    const perLevel = spoolsPerLevel(perUnit[unit]!);
    const within = i % SPOOLS_PER_UNIT;
    const column = within % perLevel;
    const level = LEVELS - 1 - Math.floor(within / perLevel);
    const span = UNIT_INNER / perLevel;
    const centre = unitCentre(unit, units);
    return {
      unit,
      level,
      column,
      x: centre.x - UNIT_INNER / 2 + (column + 0.5) * span,
      y: BOARD_BASE + level * BOARD_STEP + BOARD_THICK,
      z: centre.z - BEHIND_CENTRE,
      turn: spoolTurn(perLevel),
      span,
    };
  });
}

export interface RackSpot {
  x: number;
  z: number;
  yaw: number;
}

/** The camera pose that frames the rack, seen from a little left of its front and above. */
export function rackPose(spot: RackSpot, size: RackSize, aspect: number): Pose {
  const tan = Math.tan(HALF_FOV);
  const distance = Math.max((size.height * POSE_MARGIN) / (2 * tan), (size.width * POSE_MARGIN) / (2 * tan * aspect)) + size.depth / 2;
  const target = { x: spot.x, y: 0.6 * size.height, z: spot.z };
  const heading = spot.yaw - POSE_SIDE;
  const flat = distance * Math.cos(POSE_ABOVE);
  return {
    position: { x: target.x + flat * Math.sin(heading), y: target.y + distance * Math.sin(POSE_ABOVE), z: target.z + flat * Math.cos(heading) },
    target,
  };
}

/** The rack's half-width seen from the front, for the overview's extent. */
export const rackHalfWidth = (size: RackSize, yaw: number) => (size.width / 2) * Math.cos(yaw) + (size.depth / 2) * Math.abs(Math.sin(yaw));
