// Following the nozzle on the camera stage: where the grabbed frame lies on the
// stage, one step of the tracker loop, and the marker's movement between samples.
import type { Point } from '../filament/nozzle/calibration';
import type { TrackerState } from '../filament/nozzle/flowCheck';
import { isFrozen, pickTemplate, trackStep, type GreyFrame, type Template } from '../filament/nozzle/tracker';

export const GRAB_LONG_SIDE = 320;
export const TRACK_INTERVAL_MS = 200;
/** The tracked point confirms the projection within this many image pixels. */
export const CONFIRM_RADIUS_PX = 16;

export interface Size {
  width: number;
  height: number;
}

export const turnedSize = (size: Size, rotation: number): Size => (rotation === 90 || rotation === 270 ? { width: size.height, height: size.width } : size);

/** Stage pixels per pixel of a picture of `size` shown turned by `rotation` with `fit`. */
export function displayScale(box: Size, size: Size, rotation: number, fit: 'contain' | 'cover'): number {
  const turned = turnedSize(size, rotation);
  const ratios = [box.width / turned.width, box.height / turned.height];
  return fit === 'contain' ? Math.min(...ratios) : Math.max(...ratios);
}

/** The grabbed frame's size: the turned picture with its longer side at 320 px. */
export function grabSize(media: Size, rotation: number): Size {
  const turned = turnedSize(media, rotation);
  const scale = GRAB_LONG_SIDE / Math.max(turned.width, turned.height);
  return { width: Math.max(1, Math.round(turned.width * scale)), height: Math.max(1, Math.round(turned.height * scale)) };
}

export interface StageGeometry {
  box: Size;
  media: Size;
  rotation: number;
  fit: 'contain' | 'cover';
}

/** Converts between stage points and points of the grabbed frame. */
export function grabMapping(geometry: StageGeometry) {
  const turned = turnedSize(geometry.media, geometry.rotation);
  const scale = displayScale(geometry.box, geometry.media, geometry.rotation, geometry.fit);
  const grab = grabSize(geometry.media, geometry.rotation);
  const perGrab = grab.width / turned.width;
  const origin = { x: (geometry.box.width - turned.width * scale) / 2, y: (geometry.box.height - turned.height * scale) / 2 };
  return {
    toGrab: (point: Point): Point => ({ x: ((point.x - origin.x) / scale) * perGrab, y: ((point.y - origin.y) / scale) * perGrab }),
    toStage: (point: Point): Point => ({ x: origin.x + (point.x / perGrab) * scale, y: origin.y + (point.y / perGrab) * scale }),
  };
}

export const confirmsProjection = (tracked: Point, projected: Point, imageScale: number): boolean =>
  Math.hypot(tracked.x - projected.x, tracked.y - projected.y) <= CONFIRM_RADIUS_PX * imageScale;

export interface TrackerMemory {
  state: TrackerState;
  template: Template | null;
  /** The last tracked point in grab coordinates. */
  point: Point | null;
  frameKey: string | null;
  clock: string | number | null;
  advancedAt: number;
  extruder: string | null;
}

export const IDLE_TRACKER: TrackerMemory = { state: 'idle', template: null, point: null, frameKey: null, clock: null, advancedAt: 0, extruder: null };

export interface TrackerInputs {
  /** The grabbed frame, or null when grabbing threw. */
  frame: GreyFrame | null;
  /** Frame size and source: a change loses the track. */
  frameKey: string;
  /** The media's playback clock (video time or frame source); null when it cannot be read. */
  clock: string | number | null;
  now: number;
  hidden: boolean;
  /** The position state is "ready" and this is its projected point in grab coordinates. */
  readyAt: Point | null;
  activeExtruder: string;
}

const lost = (memory: TrackerMemory): TrackerMemory => ({ ...memory, state: 'lost', template: null, point: null });

/** One tracker step (every 200 ms while the panel is open). */
export function trackerTick(previous: TrackerMemory, inputs: TrackerInputs): TrackerMemory {
  let memory = previous.extruder !== null && previous.extruder !== inputs.activeExtruder ? IDLE_TRACKER : previous;
  memory = { ...memory, extruder: inputs.activeExtruder };
  if (!inputs.frame) return { ...memory, state: 'unavailable', template: null, point: null };
  if (inputs.clock !== memory.clock) memory = { ...memory, clock: inputs.clock, advancedAt: inputs.now };
  const frozen = inputs.clock !== null && memory.advancedAt > 0 && isFrozen(memory.advancedAt, inputs.now);
  if (memory.state === 'tracking') {
    if (inputs.hidden || frozen || memory.frameKey !== inputs.frameKey) return lost(memory);
    const next = trackStep(inputs.frame, memory.template!, memory.point!);
    return next ? { ...memory, point: next } : lost(memory);
  }
  if (!inputs.readyAt || inputs.hidden || frozen) return memory.state === 'unavailable' ? { ...memory, state: 'idle' } : memory;
  const template = pickTemplate(inputs.frame, inputs.readyAt);
  if (!template) return lost(memory);
  return { ...memory, state: 'tracking', template, point: inputs.readyAt, frameKey: inputs.frameKey };
}

/** How long the marker glides to a new sample: the time since the last one, within 80…160 ms; none with reduced motion. */
export const markerGlideMs = (sinceLastMs: number, reducedMotion: boolean): number => (reducedMotion ? 0 : Math.min(160, Math.max(80, sinceLastMs)));
