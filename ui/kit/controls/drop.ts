// The liquid drop under a knob: it swells, widens along its path with speed and
// shimmers while it moves or swells.

/** The drop's widening at full speed. */
export const DROP_STRETCH_MAX = 0.45;
const WOBBLE_MAX = 0.14;
const WOBBLE_RATE = 9;

/** Motion of the drop in one frame; `pace` is its speed as a share of the speed that stretches it fully. */
export interface DropMotion {
  pace: number;
  swellVelocity: number;
  swellTarget: number;
  seconds: number;
}

/**
 * The drop's radii along (rx) and across (ry) its path, for a cap radius and a swell
 * (a multiple of the cap added to 1). Without motion it is a plain circle.
 */
export function dropRadii(cap: number, swell: number, motion: DropMotion | null): { rx: number; ry: number } {
  const size = cap * (1 + swell);
  if (!motion) return { rx: size, ry: size };
  const pace = Math.abs(motion.pace);
  const stretch = Math.min(DROP_STRETCH_MAX, DROP_STRETCH_MAX * pace);
  const settle = 0.02 * Math.abs(motion.swellVelocity) + 0.1 * Math.abs(swell - motion.swellTarget) + 0.15 * DROP_STRETCH_MAX * pace;
  const wobble = Math.min(WOBBLE_MAX, settle) * Math.sin(motion.seconds * WOBBLE_RATE);
  return { rx: size * (1 + stretch) * (1 + wobble), ry: size * (1 - stretch / 2) * (1 - wobble) };
}
