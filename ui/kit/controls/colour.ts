// Colour conversions and read-outs of the colour picker; colours are "#RRGGBB" in upper case.

export interface Hsv {
  h: number;
  s: number;
  v: number;
}

/** "#RRGGBB" from 3 or 6 hex digits with or without "#", or null. */
export function parseHex(text: string): string | null {
  const digits = text.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(digits)) return `#${[...digits].map((c) => c + c).join('')}`.toUpperCase();
  if (/^[0-9a-f]{6}$/i.test(digits)) return `#${digits}`.toUpperCase();
  return null;
}

export function hexToRgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function rgbToHex(r: number, g: number, b: number): string {
  return `#${[r, g, b].map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`.toUpperCase();
}

export function hsvToHex({ h, s, v }: Hsv): string {
  const f = (n: number) => {
    const k = (n + h / 60) % 6;
    return v - v * s * Math.max(0, Math.min(k, 4 - k, 1));
  };
  return rgbToHex(f(5) * 255, f(3) * 255, f(1) * 255);
}

export function hexToHsv(hex: string): Hsv {
  const [r, g, b] = hexToRgb(hex).map((c) => c / 255);
  const max = Math.max(r, g, b);
  const delta = max - Math.min(r, g, b);
  let h = 0;
  if (delta > 0) {
    if (max === r) h = 60 * (((g - b) / delta) % 6);
    else if (max === g) h = 60 * ((b - r) / delta + 2);
    else h = 60 * ((r - g) / delta + 4);
  }
  return { h: (h + 360) % 360, s: max === 0 ? 0 : delta / max, v: max };
}

export function hexToHsl(hex: string): [number, number, number] {
  const [r, g, b] = hexToRgb(hex).map((c) => c / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const delta = max - min;
  const s = delta === 0 ? 0 : delta / (1 - Math.abs(2 * l - 1));
  const h = hexToHsv(hex).h;
  return [Math.round(h), Math.round(s * 100), Math.round(l * 100)];
}

export type ColourFormat = 'hex' | 'rgb' | 'hsl';

export const NEXT_FORMAT: Record<ColourFormat, ColourFormat> = { hex: 'rgb', rgb: 'hsl', hsl: 'hex' };

/** Text of the picker's field in a format. */
export function fieldText(hex: string, format: ColourFormat): string {
  if (format === 'rgb') return hexToRgb(hex).join(', ');
  if (format === 'hsl') {
    const [h, s, l] = hexToHsl(hex);
    return `${h}°, ${s}%, ${l}%`;
  }
  return hex;
}

/** Text the copy button writes. */
export function copyText(hex: string, format: ColourFormat): string {
  if (format === 'rgb') return `rgb(${hexToRgb(hex).join(', ')})`;
  if (format === 'hsl') {
    const [h, s, l] = hexToHsl(hex);
    return `hsl(${h}, ${s}%, ${l}%)`;
  }
  return hex;
}
