// The camera rig over the flight: lift while moving, the dragged turn, pointer
// parallax, roll on sideways speed and the shift away from the dock. Pure.
import { smoothStep, type Pose, type Smoothed, type Vec3 } from '../layout';

const LIFT_S = 0.35;
const TURN_S = 0.45;
const TURN_DRAG_S = 0.12;
const PARALLAX_S = 0.5;
const MOVING = 0.001;

export const YAW_LIMIT = 0.75;
export const PITCH_MIN = -0.16;
export const PITCH_MAX = 0.55;

export interface RigInput {
  dt: number;
  /** The flight's zoom, 0 when the overview is the target. */
  near: number;
  speed: number;
  sideSpeed: number;
  /** The flight's smoothing time. */
  smoothing: number;
  still: boolean;
  reducedMotion: boolean;
  dragging: boolean;
  resting: boolean;
  /** Pointer position in the window, −1..1 on each axis. */
  pointer: { x: number; y: number };
  canvasWidth: number;
}

export interface CameraPlacement {
  position: Vec3;
  target: Vec3;
  roll: number;
  shift: number;
}

const rest = (): Smoothed => ({ value: 0, velocity: 0 });
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export class CameraRig {
  private shift = rest();
  private lift = rest();
  private yaw = rest();
  private pitch = rest();
  private parallaxX = rest();
  private parallaxY = rest();
  yawTarget = 0;
  pitchTarget = 0;
  sideInset = 0;
  private shiftTarget = 0;

  resetTurn() {
    this.yawTarget = 0;
    this.pitchTarget = 0;
  }

  yawNow(): number {
    return this.yaw.value;
  }

  pitchNow(): number {
    return this.pitch.value;
  }

  place(flight: Pose, input: RigInput): CameraPlacement {
    const jump = input.reducedMotion;
    const ease = (s: Smoothed, goal: number, time: number): Smoothed => (jump ? { value: goal, velocity: 0 } : smoothStep(s.value, s.velocity, goal, time, input.dt));
    this.lift = ease(this.lift, Math.min(input.speed, 1.5) * 0.42 * input.near, LIFT_S);
    const turnTime = input.dragging ? TURN_DRAG_S : TURN_S;
    this.yaw = ease(this.yaw, this.yawTarget, turnTime);
    this.pitch = ease(this.pitch, this.pitchTarget, turnTime);
    const calm = 1 - Math.min(input.speed, 1);
    const parallaxWanted = !input.still && !input.reducedMotion;
    this.parallaxX = ease(this.parallaxX, parallaxWanted ? input.pointer.x * calm : 0, PARALLAX_S);
    this.parallaxY = ease(this.parallaxY, parallaxWanted ? input.pointer.y * calm : 0, PARALLAX_S);
    this.shiftTarget = this.sideInset > 0 && !input.resting ? Math.max(0, (Math.min(this.sideInset, input.canvasWidth - 32) + 20) / 2) : 0;
    this.shift = ease(this.shift, this.shiftTarget, input.smoothing);

    const { position: p, target: t } = flight;
    const dx = p.x - t.x;
    const dz = p.z - t.z;
    const cos = Math.cos(this.yaw.value);
    const sin = Math.sin(this.yaw.value);
    const rx = dx * cos + dz * sin;
    const rz = -dx * sin + dz * cos;
    // Sideways is the camera's right in the floor plane.
    const length = Math.hypot(rx, rz) || 1;
    const side = { x: rz / length, z: -rx / length };
    const lift = this.lift.value;
    const position = {
      x: t.x + rx + side.x * this.parallaxX.value * 0.14,
      y: Math.max(0.5, p.y + 2.6 * this.pitch.value + lift - 0.08 * this.parallaxY.value),
      z: t.z + rz + side.z * this.parallaxX.value * 0.14 + 1.5 * lift,
    };
    return { position, target: { ...t }, roll: clamp(-0.009 * input.sideSpeed, -0.022, 0.022), shift: this.shift.value };
  }

  isMoving(): boolean {
    return (
      Math.abs(this.shift.value - this.shiftTarget) > MOVING ||
      Math.abs(this.lift.value) > MOVING ||
      Math.abs(this.yaw.value - this.yawTarget) > MOVING ||
      Math.abs(this.pitch.value - this.pitchTarget) > MOVING
    );
  }
}

/** The turn a drag asks for from where it started. */
export function dragTurn(startYaw: number, startPitch: number, dx: number, dy: number): { yaw: number; pitch: number } {
  return { yaw: clamp(startYaw - 0.0042 * dx, -YAW_LIMIT, YAW_LIMIT), pitch: clamp(startPitch + 0.0022 * dy, PITCH_MIN, PITCH_MAX) };
}
