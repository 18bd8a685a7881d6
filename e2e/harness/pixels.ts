// Pixel reads of window screenshots (PNG) for the scene's colour checks.
import type { PNG } from 'pngjs';
import type { Rgb } from '../../ui/workshop/scene/palette.ts';

/** Lit pixels below a tag (within 50 px across, 140 down) whose hue is the tint's. */
export function tintedPixels(png: PNG, x: number, top: number, tint: Rgb): number {
  const peak = Math.max(...tint);
  let count = 0;
  for (let y = Math.round(top); y < Math.min(png.height, top + 140); y++)
    for (let px = Math.round(x - 50); px < x + 50; px++) {
      const i = (y * png.width + px) * 4;
      const rgb = [png.data[i]!, png.data[i + 1]!, png.data[i + 2]!];
      const high = Math.max(...rgb);
      if (high >= 70 && rgb.every((v, k) => Math.abs(v / high - tint[k]! / peak) < 0.08)) count++;
    }
  return count;
}
