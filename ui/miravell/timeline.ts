// Rules of the annotation timeline, frame overlay and camera map: times,
// lanes, ruler steps, moving interval ends, creating intervals from a drawn
// range or a click on the picture, and the camera map's geometry.
import { MAX_DEFECTS, TOLERANCE, type CameraPosition, type Defect, type DefectPoint, type Review } from '../services/recordings/review';

export const FRAME_STEP = 1 / 30;
export const MIN_INTERVAL = 0.002;
export const POINT_NEAR = 0.05;
export const RATES = [0.25, 0.5, 1, 2] as const;

export const roundMs = (t: number) => Math.round(t * 1000) / 1000;
export const round4 = (v: number) => Math.round(v * 10_000) / 10_000;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** "0:05.30" below an hour, "1:02:03.50" from an hour on; negative or invalid times read as 0. */
export function clockText(time: number, withFraction = true): string {
  const t = Number.isFinite(time) && time > 0 ? time : 0;
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const seconds = t - hours * 3600 - minutes * 60;
  const secondsText = withFraction ? seconds.toFixed(2).padStart(5, '0') : String(Math.floor(seconds)).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secondsText}` : `${minutes}:${secondsText}`;
}

/** The pointer's fraction of the track (0..1) × duration; 0 without a track width. */
export function pointerTime(pointerX: number, trackLeft: number, trackWidth: number, duration: number): number {
  if (!(trackWidth > 0)) return 0;
  return clamp((pointerX - trackLeft) / trackWidth, 0, 1) * duration;
}

/** Moves one end of a defect: ends never cross, keep 2 ms apart and keep the point inside. */
export function movedBound(defect: Defect, bound: 'start' | 'end', time: number, duration: number): Defect {
  const t = roundMs(time);
  const pointTime = defect.point?.time;
  if (bound === 'start') {
    const start = Math.max(0, Math.min(t, defect.end - MIN_INTERVAL, pointTime ?? Infinity));
    return { ...defect, start };
  }
  const end = Math.min(duration, Math.max(t, defect.start + MIN_INTERVAL, pointTime ?? -Infinity));
  return { ...defect, end };
}

/** The review with a new defect from a drawn range, selected; null at the limit. */
export function createFromRange(review: Review, a: number, b: number, duration: number): { review: Review; selected: number } | null {
  if (review.defects.length >= MAX_DEFECTS) return null;
  const start = Math.max(0, roundMs(Math.min(a, b)));
  const end = Math.min(duration, Math.max(roundMs(Math.max(a, b)), start + MIN_INTERVAL));
  const defects = [...review.defects, { start, end, kind: '' }];
  return { review: { ...review, defects, verdict: 'defect' }, selected: defects.length - 1 };
}

const contains = (defect: Defect, t: number) => t >= defect.start - TOLERANCE && t <= defect.end + TOLERANCE;
const takesPointAt = (defect: Defect, t: number) => contains(defect, t) && (!defect.point || Math.abs(defect.point.time - t) <= POINT_NEAR);

/**
 * A click on the picture at video time `time`: the selected defect, else the
 * last fitting one, gets the point; without one a new defect runs from there
 * to the end of the video. Null at the defect limit.
 */
export function pickOnFrame(review: Review, selected: number | null, time: number, x: number, y: number, duration: number): { review: Review; selected: number } | null {
  const t = roundMs(time);
  const point: DefectPoint = { time: t, x: round4(clamp(x, 0, 1)), y: round4(clamp(y, 0, 1)) };
  const current = selected === null ? undefined : review.defects[selected];
  let target = current && takesPointAt(current, t) ? selected! : -1;
  if (target < 0) {
    for (let i = review.defects.length - 1; i >= 0; i -= 1) {
      if (takesPointAt(review.defects[i]!, t)) {
        target = i;
        break;
      }
    }
  }
  if (target >= 0) {
    const defects = review.defects.map((defect, index) => (index === target ? { ...defect, point } : defect));
    return { review: { ...review, defects, verdict: 'defect' }, selected: target };
  }
  if (review.defects.length >= MAX_DEFECTS) return null;
  const start = Math.max(0, Math.min(t, roundMs(duration - MIN_INTERVAL)));
  const defects = [...review.defects, { start, end: duration, kind: '', point }];
  return { review: { ...review, defects, verdict: 'defect' }, selected: defects.length - 1 };
}

/** Markers of the defects whose interval holds `position`, opaque when their point is at the moment. */
export function markersAt(defects: readonly Defect[], position: number): { index: number; point: DefectPoint; near: boolean }[] {
  return defects.flatMap((defect, index) =>
    defect.point && contains(defect, position) ? [{ index, point: defect.point, near: Math.abs(defect.point.time - position) <= POINT_NEAR }] : [],
  );
}

/** The lane of each interval, intervals taken by start; each goes on the first lane free at its start. */
export function assignLanes(defects: readonly Pick<Defect, 'start' | 'end'>[]): { lanes: number[]; count: number } {
  const order = defects.map((_, index) => index).sort((a, b) => defects[a]!.start - defects[b]!.start);
  const laneEnds: number[] = [];
  const lanes = new Array<number>(defects.length).fill(0);
  for (const index of order) {
    const { start, end } = defects[index]!;
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= start);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(end);
    } else laneEnds[lane] = end;
    lanes[index] = lane;
  }
  return { lanes, count: laneEnds.length };
}

const MAJOR_STEPS = [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400];
const MIN_MAJOR_PX = 80;

/** The ruler's major step: the first whose length on the track is at least 80 px, else the whole duration. */
export function majorStep(duration: number, trackWidth: number): number {
  return MAJOR_STEPS.find((step) => (step / duration) * trackWidth >= MIN_MAJOR_PX) ?? duration;
}

/** Ruler ticks every fifth of the major step; every fifth is major and labelled. */
export function rulerTicks(duration: number, trackWidth: number): { time: number; major: boolean; label?: string }[] {
  if (!(duration > 0) || !Number.isFinite(duration)) return [];
  const major = majorStep(duration, trackWidth);
  const minor = major / 5;
  const ticks: { time: number; major: boolean; label?: string }[] = [];
  for (let i = 0; i * minor <= duration + 1e-9; i += 1) {
    const time = i * minor;
    ticks.push(i % 5 === 0 ? { time, major: true, label: clockText(time, false) } : { time, major: false });
  }
  return ticks;
}

/** Letterbox rectangle of a frame of `frameWidth` × `frameHeight` shown inside a box. */
export function pictureRect(boxWidth: number, boxHeight: number, frameWidth: number, frameHeight: number) {
  const scale = Math.min(boxWidth / frameWidth, boxHeight / frameHeight);
  const width = frameWidth * scale;
  const height = frameHeight * scale;
  return { left: (boxWidth - width) / 2, top: (boxHeight - height) / 2, width, height };
}

export const CAMERA_MAP_SIZE = 264;
const PLOT_LOW = 32;
const PLOT_HIGH = 232;

/** Camera map value of a pointer inside a box drawn `width` × `height` at (`left`, `top`). */
export function cameraFromPointer(pointerX: number, pointerY: number, rect: { left: number; top: number; width: number; height: number }): CameraPosition {
  const x = (((pointerX - rect.left) / rect.width) * CAMERA_MAP_SIZE - PLOT_LOW) / 2;
  const y = (PLOT_HIGH - ((pointerY - rect.top) / rect.height) * CAMERA_MAP_SIZE) / 2;
  return { xPercent: Math.round(clamp(x, 0, 100)), yPercent: Math.round(clamp(y, 0, 100)) };
}

export const cameraPoint = (value: CameraPosition) => ({ x: PLOT_LOW + 2 * value.xPercent, y: PLOT_HIGH - 2 * value.yPercent });

/** Camera map keys: Enter/Space set, arrows move by 1 (Shift 10); null for other keys. */
export function cameraFromKey(value: CameraPosition | undefined, key: string, shift: boolean): CameraPosition | null {
  const from = value ?? { xPercent: 50, yPercent: 50 };
  const step = shift ? 10 : 1;
  const move = (dx: number, dy: number) => ({ xPercent: clamp(from.xPercent + dx, 0, 100), yPercent: clamp(from.yPercent + dy, 0, 100) });
  switch (key) {
    case 'Enter':
    case ' ':
      return from;
    case 'ArrowRight':
      return move(step, 0);
    case 'ArrowLeft':
      return move(-step, 0);
    case 'ArrowUp':
      return move(0, step);
    case 'ArrowDown':
      return move(0, -step);
    default:
      return null;
  }
}

/** A typed percentage: rounded and limited, null when blank or invalid. */
export function percentField(text: string): number | null {
  if (!text.trim()) return null;
  const value = Number(text);
  return Number.isFinite(value) ? clamp(Math.round(value), 0, 100) : null;
}
