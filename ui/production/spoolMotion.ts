// The spool picture's pose and how it moves: the fill easing to its value with
// the winding turning along, pointer tilt, and a spin that decays. Pure.

export const REST_POSE = { yaw: -0.62, pitch: 0.2, spin: 0.3 } as const;
export const FILL_RATE = 3.4;
const TILT_RATE = 7;
const SPIN_PER_FILL = 5.5;
const SPIN_DECAY = 1.9;
const KICK_PER_PIXEL = 0.085;
const KICK_MAX = 9;
const ENTRY_SPIN = 2.6;
const TILT = { yaw: 0.5, pitch: 0.26 } as const;
const CLOSE = 0.0008;
const STILL_SPIN = 0.02;
export const MAX_STEP_S = 0.05;

export interface SpoolPose {
  fill: number;
  yaw: number;
  pitch: number;
  /** Turn of the spool about its axis (radians) and its speed (radians per second). */
  spin: number;
  spinSpeed: number;
}

export interface SpoolAim {
  fill: number;
  yaw: number;
  pitch: number;
}

export const restPose = (fill: number): SpoolPose => ({ fill, yaw: REST_POSE.yaw, pitch: REST_POSE.pitch, spin: REST_POSE.spin, spinSpeed: 0 });
export const restAim = (fill: number): SpoolAim => ({ fill, yaw: REST_POSE.yaw, pitch: REST_POSE.pitch });

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const ease = (from: number, to: number, rate: number, dt: number) => from + (to - from) * (1 - Math.exp(-rate * dt));

/** The aim for a pointer at (x, y), each from -1 (left, top) to 1 (right, bottom) of the picture. */
export function pointerAim(fill: number, x: number, y: number): SpoolAim {
  return { fill, yaw: REST_POSE.yaw + clamp(x, -1, 1) * TILT.yaw, pitch: REST_POSE.pitch + clamp(y, -1, 1) * TILT.pitch };
}

/** Horizontal pointer movement (pixels) kicks the spin, at most 9 either way. */
export const kickSpin = (pose: SpoolPose, movementX: number): SpoolPose => ({ ...pose, spinSpeed: clamp(pose.spinSpeed + movementX * KICK_PER_PIXEL, -KICK_MAX, KICK_MAX) });

/** Entering starts a spin of at least 2.6. */
export const enterSpin = (pose: SpoolPose): SpoolPose => ({ ...pose, spinSpeed: Math.abs(pose.spinSpeed) >= ENTRY_SPIN ? pose.spinSpeed : ENTRY_SPIN });

/** One frame of `seconds` (at most 0.05 s counts). */
export function stepPose(pose: SpoolPose, aim: SpoolAim, seconds: number): SpoolPose {
  const dt = clamp(seconds, 0, MAX_STEP_S);
  const fill = ease(pose.fill, aim.fill, FILL_RATE, dt);
  const spinSpeed = pose.spinSpeed * Math.exp(-SPIN_DECAY * dt);
  return {
    fill,
    yaw: ease(pose.yaw, aim.yaw, TILT_RATE, dt),
    pitch: ease(pose.pitch, aim.pitch, TILT_RATE, dt),
    spin: pose.spin + spinSpeed * dt + (fill - pose.fill) * SPIN_PER_FILL,
    spinSpeed: Math.abs(spinSpeed) < STILL_SPIN ? 0 : spinSpeed,
  };
}

/** Nothing left to animate: everything within 0.0008 of its aim and the spin below 0.02. */
export function poseSettled(pose: SpoolPose, aim: SpoolAim): boolean {
  return Math.abs(pose.fill - aim.fill) < CLOSE && Math.abs(pose.yaw - aim.yaw) < CLOSE && Math.abs(pose.pitch - aim.pitch) < CLOSE && Math.abs(pose.spinSpeed) < STILL_SPIN;
}

/** Snaps a settled pose onto its aim. */
export const settle = (pose: SpoolPose, aim: SpoolAim): SpoolPose => ({ ...pose, ...aim, spinSpeed: 0 });
