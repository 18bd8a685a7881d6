// The motion of a miniature card: the orbit and its spin, the share of the
// print shown, the tear at the front and the front's spark. While active the
// card turns and replays the print in a loop; otherwise it settles on the
// still picture at the progress and stops.

export interface Motion {
  orbit: number;
  spin: number;
  shown: number;
  tear: number;
  spark: number;
  clock: number;
}

export const MAX_FRAME_S = 0.05;
const SPIN = 0.55;
const SPIN_RATE = 1.5;
const SPRING = 3;
const SHOWN_RATE = 3.5;
const TEAR_RATE = 3;
const SPARK_RATE = 6;
const UNPRINT_S = 0.6;
const GROW_S = 3.2;
const HOLD_S = 1.4;
export const LOOP_S = UNPRINT_S + GROW_S + HOLD_S;
export const NEW_DATA_TEAR = 0.11;

/** The still picture at the progress. */
export const stillMotion = (progress: number): Motion => ({ orbit: 0, spin: 0, shown: progress, tear: 0, spark: 0, clock: 0 });

/** New data: an empty part with a torn front, starting where the loop grows. */
export const freshMotion = (): Motion => ({ orbit: 0, spin: 0, shown: 0, tear: NEW_DATA_TEAR, spark: 0, clock: UNPRINT_S });

const approach = (value: number, goal: number, rate: number, dt: number) => goal + (value - goal) * Math.exp(-rate * dt);
const smooth = (t: number) => t * t * (3 - 2 * t);
const wrap = (angle: number) => angle - 2 * Math.PI * Math.round(angle / (2 * Math.PI));

/** The share shown at a time of the replay loop. */
export function loopShare(clock: number, progress: number): number {
  const phase = ((clock % LOOP_S) + LOOP_S) % LOOP_S;
  if (phase < UNPRINT_S) return progress * (1 - smooth(phase / UNPRINT_S));
  if (phase < UNPRINT_S + GROW_S) return (progress * (phase - UNPRINT_S)) / GROW_S;
  return progress;
}

const growing = (clock: number) => {
  const phase = clock % LOOP_S;
  return phase >= UNPRINT_S && phase < UNPRINT_S + GROW_S;
};

/** One frame on; `settled` when an inactive card has reached its still picture. */
export function advanceMotion(motion: Motion, frameS: number, active: boolean, progress: number): { motion: Motion; settled: boolean } {
  const dt = Math.min(Math.max(frameS, 0), MAX_FRAME_S);
  if (active) {
    const spin = approach(motion.spin, SPIN, SPIN_RATE, dt);
    const clock = motion.clock + dt;
    return {
      motion: {
        spin,
        orbit: wrap(motion.orbit + spin * dt),
        clock,
        shown: loopShare(clock, progress),
        tear: approach(motion.tear, 0, TEAR_RATE, dt),
        spark: approach(motion.spark, growing(clock) ? 1 : 0, SPARK_RATE, dt),
      },
      settled: false,
    };
  }
  // Critically damped spring back to the front view.
  const orbit = wrap(motion.orbit);
  const spin = motion.spin + (-SPRING * SPRING * orbit - 2 * SPRING * motion.spin) * dt;
  const next: Motion = {
    spin,
    orbit: orbit + spin * dt,
    clock: motion.clock,
    shown: approach(motion.shown, progress, SHOWN_RATE, dt),
    tear: approach(motion.tear, 0, TEAR_RATE, dt),
    spark: approach(motion.spark, 0, SPARK_RATE, dt),
  };
  const settled = Math.abs(next.orbit) < 0.002 && Math.abs(next.spin) < 0.002 && Math.abs(next.shown - progress) < 0.002 && next.tear < 0.002 && next.spark < 0.01;
  return settled ? { motion: { ...stillMotion(progress), clock: next.clock }, settled } : { motion: next, settled };
}
