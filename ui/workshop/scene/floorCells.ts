// The floor's screen cells that can show a point. The floor's shader drops
// every cell whose ray from the camera does not point down; rows of cells
// above the horizon are left out of the draw instead of being shaded and dropped.
import type { Matrix4 } from 'three';

/** A cell whose ray points down less than this (normalised y) is dropped by the floor's shader. */
export const DOWN_RAY = -0.00001;
// Rows are skipped only when both ends point up by this much, well clear of the shader's float precision.
const UP_MARGIN = 0.0001;

/** The normalised y of the ray through canvas point (x, y) in CSS px, cast as the floor's shader casts it. */
export function rayY(inverseViewProjection: Matrix4, width: number, height: number, x: number, y: number): number {
  const e = inverseViewProjection.elements;
  const ndcX = (x / width) * 2 - 1;
  const ndcY = 1 - (y / height) * 2;
  const at = (z: number) => {
    const w = e[3]! * ndcX + e[7]! * ndcY + e[11]! * z + e[15]!;
    return [0, 1, 2].map((k) => (e[k]! * ndcX + e[k + 4]! * ndcY + e[k + 8]! * z + e[k + 12]!) / w);
  };
  const near = at(-1);
  const far = at(1);
  const d = far.map((v, k) => v - near[k]!);
  return d[1]! / Math.hypot(d[0]!, d[1]!, d[2]!);
}

/**
 * The first of `rows` cell rows (`step` px apart, spanning the width) that may hold a cell whose ray points down;
 * `rows` when none does. Along a row the ray's y changes sign at most once, so a row whose two ends point up
 * points up everywhere.
 */
export function firstFloorRow(inverseViewProjection: Matrix4, width: number, height: number, step: number, rows: number): number {
  for (let row = 0; row < rows; row++) {
    const y = row * step;
    if (rayY(inverseViewProjection, width, height, 0, y) < UP_MARGIN || rayY(inverseViewProjection, width, height, width, y) < UP_MARGIN) return row;
  }
  return rows;
}
