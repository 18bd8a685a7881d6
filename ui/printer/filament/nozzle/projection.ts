// Where an image point of the camera lands in the displayed (rotated,
// mirrored, fitted) picture.
import type { Point } from './calibration';

export interface StageView {
  rotation: 0 | 90 | 180 | 270;
  flipH: boolean;
  flipV: boolean;
  fit: 'contain' | 'cover';
  box: { width: number; height: number };
}

export const ASPECT_TOLERANCE = 0.01;

export const aspectMatches = (live: { width: number; height: number }, image: { width: number; height: number }): boolean =>
  Math.abs(live.width / live.height - image.width / image.height) <= ASPECT_TOLERANCE;

/** The stage point (box coordinates) of an image point, or null when it falls outside the box. */
export function projectToStage(point: Point, image: { width: number; height: number }, view: StageView): Point | null {
  let x = point.x - image.width / 2;
  let y = point.y - image.height / 2;
  for (let turn = 0; turn < view.rotation / 90; turn += 1) [x, y] = [-y, x];
  if (view.flipH) x = -x;
  if (view.flipV) y = -y;
  const sideways = view.rotation === 90 || view.rotation === 270;
  const [width, height] = sideways ? [image.height, image.width] : [image.width, image.height];
  const ratios = [view.box.width / width, view.box.height / height];
  const scale = view.fit === 'contain' ? Math.min(...ratios) : Math.max(...ratios);
  const stage = { x: view.box.width / 2 + x * scale, y: view.box.height / 2 + y * scale };
  return stage.x >= 0 && stage.y >= 0 && stage.x <= view.box.width && stage.y <= view.box.height ? stage : null;
}
