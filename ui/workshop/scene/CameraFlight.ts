// The camera's flight between stops: position and target ease toward a goal
// pose, with the progress and zoom the overlays read. Pure.
import { smoothStep, type Pose, type Vec3 } from '../layout';
import type { FlightMark } from '../tags';

/** Stop numbers besides the printers' 1..n. */
export const OVERVIEW = 0;
export const ORIGIN_FORGOTTEN = -1;
export const RACK = -2;

export const SMOOTH_REST = 1.5;
export const SMOOTH_LONG = 0.62;
export const SMOOTH_SHORT = 0.46;
const LONG_LENGTH = 8;
const SPEED_SCALE = 4;

interface Axis {
  value: number;
  velocity: number;
}
type Axes = { x: Axis; y: Axis; z: Axis };

const axesAt = (v: Vec3): Axes => ({ x: { value: v.x, velocity: 0 }, y: { value: v.y, velocity: 0 }, z: { value: v.z, velocity: 0 } });
const valueOf = (a: Axes): Vec3 => ({ x: a.x.value, y: a.y.value, z: a.z.value });
const distance = (a: Axes, g: Vec3) => Math.hypot(a.x.value - g.x, a.y.value - g.y, a.z.value - g.z);
const speedOf = (a: Axes) => Math.hypot(a.x.velocity, a.y.velocity, a.z.velocity);
const zoomOf = (stop: number) => (stop === OVERVIEW ? 0 : 1);

export class CameraFlight {
  private position: Axes;
  private target: Axes;
  private goal: Pose;
  from = OVERVIEW;
  to = OVERVIEW;
  fromGap = 0;
  fromZoom = 0;
  length = 0;
  isLongFlight = false;

  constructor(pose: Pose) {
    this.goal = pose;
    this.position = axesAt(pose.position);
    this.target = axesAt(pose.target);
  }

  /** Starts a flight toward a stop's pose from wherever the camera is. */
  aim(stop: number, pose: Pose) {
    const p = this.progress();
    const gap = Math.min(1 - p, this.fromGap + (1 - this.fromGap) * p);
    this.fromZoom = this.zoom();
    if (1 - p <= gap) this.from = this.to;
    this.fromGap = gap;
    this.to = stop;
    this.goal = pose;
    this.length = this.remaining();
    this.isLongFlight = this.from === OVERVIEW || stop === OVERVIEW || this.length > LONG_LENGTH;
  }

  /** Replaces the goal without a new length; a changed stop forgets the origin. */
  redirect(stop: number, pose: Pose) {
    if (stop !== this.to) this.from = ORIGIN_FORGOTTEN;
    this.to = stop;
    this.goal = pose;
  }

  /** Jumps to a stop's pose at rest. */
  land(stop: number, pose: Pose) {
    this.goal = pose;
    this.position = axesAt(pose.position);
    this.target = axesAt(pose.target);
    this.from = stop;
    this.to = stop;
    this.fromGap = 0;
    this.fromZoom = zoomOf(stop);
    this.length = 0;
    this.isLongFlight = false;
  }

  /** The smoothing time the flight eases with. */
  smoothing(resting: boolean): number {
    return resting ? SMOOTH_REST : this.isLongFlight ? SMOOTH_LONG : SMOOTH_SHORT;
  }

  step(dt: number, resting: boolean, reducedMotion: boolean) {
    if (reducedMotion) {
      this.position = axesAt(this.goal.position);
      this.target = axesAt(this.goal.target);
      return;
    }
    const s = this.smoothing(resting);
    const ease = (axes: Axes, goal: Vec3) => {
      for (const k of ['x', 'y', 'z'] as const) axes[k] = smoothStep(axes[k].value, axes[k].velocity, goal[k], s, dt);
    };
    ease(this.position, this.goal.position);
    ease(this.target, this.goal.target);
  }

  pose(): Pose {
    return { position: valueOf(this.position), target: valueOf(this.target) };
  }

  remaining(): number {
    return Math.max(distance(this.position, this.goal.position), distance(this.target, this.goal.target));
  }

  progress(): number {
    if (this.length === 0) return 1;
    return Math.min(1, Math.max(0, 1 - this.remaining() / this.length));
  }

  zoom(): number {
    return this.fromZoom + (zoomOf(this.to) - this.fromZoom) * this.progress();
  }

  speed(): number {
    return Math.max(speedOf(this.position), speedOf(this.target)) / SPEED_SCALE;
  }

  sideSpeed(): number {
    return this.position.x.velocity / SPEED_SCALE;
  }

  private isAway(remainingLimit: number, speedLimit: number): boolean {
    return this.remaining() / SPEED_SCALE > remainingLimit || this.speed() > speedLimit;
  }

  isFlying(): boolean {
    return this.isAway(0.03, 0.3);
  }

  isMoving(): boolean {
    return this.isAway(0.004, 0.01);
  }

  mark(): FlightMark {
    return { from: this.from, fromGap: this.fromGap, to: this.to, progress: this.progress(), zoom: this.zoom() };
  }
}
