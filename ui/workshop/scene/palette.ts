// Colours of the workshop scene (linear RGB 0..1), shared by the floor and
// the printer materials.
import type { Shape } from '../layout';

export type Rgb = readonly [number, number, number];

/** State tints by state id (idle, printing, paused, awaiting, error, muted). */
export const STATE_TINTS: readonly Rgb[] = [
  [0.557, 0.875, 0.973],
  [0.66, 0.69, 1],
  [0.66, 0.9, 0.98],
  [0.99, 0.73, 0.31],
  [1, 0.54, 0.58],
  [0.54, 0.55, 0.6],
];

export const DEEP: Rgb = [0.098, 0.11, 0.953];
export const MID: Rgb = [0.357, 0.365, 1];
export const HIGH: Rgb = [0.557, 0.875, 0.973];
export const ACCENT: Rgb = [0.357, 0.365, 1];

export interface Paints {
  body: Rgb;
  light: Rgb;
  frame: Rgb;
  inner: Rgb;
  plate: Rgb;
  gloss: number;
  lamp: Rgb | null;
}

export const SHAPE_PAINTS: Record<Shape, Paints> = {
  rk730: {
    body: [0.035, 0.035, 0.05],
    light: [0.13, 0.13, 0.16],
    frame: [0.13, 0.13, 0.16],
    inner: [0.075, 0.07, 0.075],
    plate: [0.62, 0.46, 0.3],
    gloss: 0.34,
    lamp: [1, 0.6, 0.26],
  },
  enclosed: {
    body: [0.05, 0.05, 0.06],
    light: [0.33, 0.34, 0.38],
    frame: [0.66, 0.67, 0.72],
    inner: [0.07, 0.07, 0.08],
    plate: [0.26, 0.26, 0.3],
    gloss: 0.36,
    lamp: [1, 0.7, 0.42],
  },
  open: { body: [0.07, 0.07, 0.095], light: [0.38, 0.39, 0.44], frame: [0.38, 0.39, 0.44], inner: [0.3, 0.31, 0.36], plate: [0.2, 0.2, 0.25], gloss: 0.4, lamp: null },
};

/** An RGB colour from a "#rrggbb" text or a 0xRRGGBB number; null for anything else. */
export function rgbOf(colour: string | number | null | undefined): Rgb | null {
  let value: number;
  if (typeof colour === 'number') value = colour;
  else if (typeof colour === 'string' && /^#[0-9a-f]{6}$/i.test(colour.trim())) value = Number.parseInt(colour.trim().slice(1), 16);
  else return null;
  if (!Number.isInteger(value) || value < 0 || value > 0xffffff) return null;
  return [((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255];
}
