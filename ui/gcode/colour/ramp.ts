// Colour ramps interpolated in the Oklab colour space.
import { TOOLPATH } from '../../styles/palette';

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

type Lab = [number, number, number];

const toLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const toGamma = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function parseHex(hex: string): Rgb | null {
  const match = /^#?([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(hex.trim());
  if (!match) return null;
  let digits = match[1];
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  const channel = (i: number) => parseInt(digits.slice(i, i + 2), 16) / 255;
  return { r: channel(0), g: channel(2), b: channel(4) };
}

export function toHex({ r, g, b }: Rgb): string {
  return `#${[r, g, b]
    .map((c) =>
      Math.round(clamp01(c) * 255)
        .toString(16)
        .padStart(2, '0'),
    )
    .join('')}`;
}

function toOklab({ r, g, b }: Rgb): Lab {
  const [lr, lg, lb] = [toLinear(r), toLinear(g), toLinear(b)];
  const l = Math.cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
  const m = Math.cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
  const s = Math.cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
  return [0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s, 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s, 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s];
}

function fromOklab([L, a, bb]: Lab): Rgb {
  const l = (L + 0.3963377774 * a + 0.2158037573 * bb) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * bb) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * bb) ** 3;
  return {
    r: clamp01(toGamma(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
    g: clamp01(toGamma(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
    b: clamp01(toGamma(-0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s)),
  };
}

/** A colour for t in 0…1 (clamped); a one-entry ramp always gives its colour. */
export type Ramp = (t: number) => Rgb;

export function oklabRamp(hexes: readonly string[]): Ramp {
  const labs = hexes.map((hex) => toOklab(parseHex(hex) ?? { r: 0, g: 0, b: 0 }));
  return (t) => {
    if (labs.length === 1) return fromOklab(labs[0]);
    const position = clamp01(Number.isFinite(t) ? t : 0) * (labs.length - 1);
    const i = Math.min(Math.floor(position), labs.length - 2);
    const f = position - i;
    const [a, b] = [labs[i], labs[i + 1]];
    return fromOklab([a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f]);
  };
}

function hslRamp(t: number): Rgb {
  const h = (1 - clamp01(t)) * 0.61;
  const s = 0.5;
  const l = 0.55;
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const hue = (x: number) => {
    const k = ((x % 1) + 1) % 1;
    if (k < 1 / 6) return p + (q - p) * 6 * k;
    if (k < 1 / 2) return q;
    if (k < 2 / 3) return p + (q - p) * (2 / 3 - k) * 6;
    return p;
  };
  return { r: hue(h + 1 / 3), g: hue(h), b: hue(h - 1 / 3) };
}

export const DEFAULT_RAMP = oklabRamp(TOOLPATH.ramps.default);

export const LAYER_PALETTES = {
  aurora: oklabRamp(TOOLPATH.ramps.aurora),
  magma: oklabRamp(TOOLPATH.ramps.magma),
  champagne: oklabRamp(TOOLPATH.ramps.champagne),
  slicer: hslRamp,
} satisfies Record<string, Ramp>;

export type LayerPalette = keyof typeof LAYER_PALETTES;
