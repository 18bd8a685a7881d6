// Orbit navigation of the scene's camera: rotate, pan and zoom with inertia,
// wheel events told apart by device once per burst, and the automatic turn
// that only runs while the machine keeps up the frame rate.
import { add, cameraAxes, normalize, scale, type CameraPose, type NavigationLimits, type Vec3 } from './framing';

export type WheelDevice = 'mouse' | 'trackpad';

export interface WheelSample {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
  shiftKey: boolean;
}

const BURST_GAP_MS = 150;
const LINE_PX = 16;

/** Safari-like engines (WebKitGTK among them) report wheels differently from Chromium. */
export const isSafariLike = (userAgent: string): boolean => /AppleWebKit/.test(userAgent) && !/Chrome|Chromium|Edg/.test(userAgent);

/** Decides per burst of wheel events whether they come from a mouse wheel or a trackpad. */
export class WheelClassifier {
  private device: WheelDevice | null = null;
  private last = -Infinity;
  private readonly safari: boolean;

  constructor(userAgent: string) {
    this.safari = isSafariLike(userAgent);
  }

  classify(event: WheelSample, now: number): WheelDevice {
    if (now - this.last > BURST_GAP_MS) this.device = null;
    this.last = now;
    this.device ??= this.firstOfBurst(event);
    return this.device;
  }

  private firstOfBurst(event: WheelSample): WheelDevice {
    if (event.ctrlKey) return 'trackpad';
    if (event.deltaMode !== 0) return 'mouse';
    if (this.safari) {
      const fractional = !Number.isInteger(event.deltaX) || !Number.isInteger(event.deltaY);
      const shiftedNotch = event.shiftKey && event.deltaY === 0 && event.deltaX !== 0 && event.deltaX % 40 === 0;
      return fractional || shiftedNotch ? 'mouse' : 'trackpad';
    }
    return Number.isInteger(event.deltaY) && Math.abs(event.deltaY) >= 40 ? 'mouse' : 'trackpad';
  }
}

/** Wheel deltas in pixels; a page is the canvas height. */
export function wheelPixels(event: WheelSample, pageHeight: number): { x: number; y: number } {
  const unit = event.deltaMode === 1 ? LINE_PX : event.deltaMode === 2 ? pageHeight : 1;
  return { x: event.deltaX * unit, y: event.deltaY * unit };
}

const ZOOM_PER_PX = 0.002;
const MOUSE_STEP_PX = 20;

/** Zoom amount of one mouse-wheel event: at most 20 px of 0.002 each way. */
export const mouseZoomAmount = (pixels: number): number => Math.max(-MOUSE_STEP_PX, Math.min(MOUSE_STEP_PX, pixels)) * ZOOM_PER_PX;
export const trackpadZoomAmount = (pixels: number): number => pixels * ZOOM_PER_PX;

/** Share of the remaining motion applied after `frames` frames at 60 Hz. */
export const inertiaShare = (frames: number): number => 1 - 0.9 ** Math.max(0, frames);

export interface Motion {
  /** Turn around the vertical axis and tilt, radians. */
  azimuth: number;
  polar: number;
  /** Pan in camera pixels (right, up). */
  panX: number;
  panY: number;
  /** Zoom exponent; the distance scales by e^zoom. */
  zoom: number;
}

export const NO_MOTION: Motion = { azimuth: 0, polar: 0, panX: 0, panY: 0, zoom: 0 };

/** Splits the pending motion into what this frame applies and what remains. */
export function stepMotion(pending: Motion, frames: number): { applied: Motion; remaining: Motion } {
  const share = inertiaShare(frames);
  const applied = { azimuth: pending.azimuth * share, polar: pending.polar * share, panX: pending.panX * share, panY: pending.panY * share, zoom: pending.zoom * share };
  const remaining = {
    azimuth: pending.azimuth - applied.azimuth,
    polar: pending.polar - applied.polar,
    panX: pending.panX - applied.panX,
    panY: pending.panY - applied.panY,
    zoom: pending.zoom - applied.zoom,
  };
  return { applied, remaining };
}

export const isStill = (motion: Motion, epsilon = 1e-5): boolean =>
  Math.abs(motion.azimuth) < epsilon && Math.abs(motion.polar) < epsilon && Math.abs(motion.panX) < 1e-3 && Math.abs(motion.panY) < 1e-3 && Math.abs(motion.zoom) < epsilon;

const MAX_POLAR = 0.98 * Math.PI;
const MIN_POLAR = 1e-4;

/** Applies a motion to a pose within the limits; `pixelSize` is world units per pixel at the target. */
export function applyMotion(pose: CameraPose, motion: Motion, limits: NavigationLimits, pixelSize: number): CameraPose {
  const [x, y, z] = pose.direction;
  let polar = Math.acos(Math.max(-1, Math.min(1, y)));
  let azimuth = Math.atan2(x, z);
  azimuth -= motion.azimuth;
  polar = Math.max(MIN_POLAR, Math.min(MAX_POLAR, polar - motion.polar));
  const direction: Vec3 = normalize([Math.sin(polar) * Math.sin(azimuth), Math.cos(polar), Math.sin(polar) * Math.cos(azimuth)]);
  const { right, up } = cameraAxes(pose.direction);
  const shift = add(scale(right, -motion.panX * pixelSize), scale(up, motion.panY * pixelSize));
  const distance = Math.max(limits.minDistance, Math.min(limits.maxDistance, pose.distance * Math.exp(motion.zoom)));
  return { target: add(pose.target, shift), direction, distance };
}

const WINDOW_MS = 1500;
const START_FPS = 34;
const STOP_FPS = 28;
const QUIET_MS = 4000;
export const AUTO_TURN_SECONDS = 150;

/**
 * Measures the frame rate in windows of at least 1.5 s and says whether the
 * automatic turn may run. A slow window ends the measuring (and the turn)
 * until the user interacts again, so a slow machine is not kept drawing.
 */
export class AutoRotateGate {
  private windowStart: number | null = null;
  private frames = 0;
  private goodWindows = 0;
  private lastInteraction = -Infinity;
  private enabled = false;
  private slow = false;
  running = false;

  /** Whether frames should keep coming to measure the rate. */
  get measuring(): boolean {
    return this.enabled && !this.slow;
  }

  /** Counts a drawn frame at `now` (ms); answers whether the turn runs for this frame. */
  frame(now: number, enabled: boolean): boolean {
    this.enabled = enabled;
    if (!enabled || this.slow) {
      this.running = false;
      this.windowStart = null;
      this.goodWindows = 0;
      return false;
    }
    if (this.windowStart === null) {
      this.windowStart = now;
      this.frames = 0;
    } else {
      this.frames++;
      const elapsed = now - this.windowStart;
      if (elapsed >= WINDOW_MS) {
        const fps = (this.frames * 1000) / elapsed;
        this.goodWindows = fps >= START_FPS ? this.goodWindows + 1 : 0;
        if (fps < STOP_FPS) {
          this.running = false;
          this.slow = true;
        }
        this.windowStart = now;
        this.frames = 0;
      }
    }
    if (!this.running && this.goodWindows >= 2 && now - this.lastInteraction >= QUIET_MS) this.running = true;
    return this.running;
  }

  interact(now: number): void {
    this.lastInteraction = now;
    this.running = false;
    this.slow = false;
    this.windowStart = null;
  }
}
