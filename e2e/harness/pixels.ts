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

/** Blue floor pixels in the corners of a rectangle (CSS px = screenshot px) beyond arcs of `radius`, their edge pixel aside. */
export function pixelsOutsideCorners(png: PNG, rect: { left: number; top: number; right: number; bottom: number }, radius: number): number {
  let count = 0;
  for (const [cx, sx] of [
    [rect.left + radius, -1],
    [rect.right - radius, 1],
  ] as const)
    for (const [cy, sy] of [
      [rect.top + radius, -1],
      [rect.bottom - radius, 1],
    ] as const)
      for (let dy = 0; dy < radius; dy++)
        for (let dx = 0; dx < radius; dx++) {
          if (Math.hypot(dx + 0.5, dy + 0.5) < radius + 1.5) continue;
          const i = (Math.floor(cy + sy * (dy + 0.5)) * png.width + Math.floor(cx + sx * (dx + 0.5))) * 4;
          if (png.data[i + 2]! - Math.max(png.data[i]!, png.data[i + 1]!) > 40) count++;
        }
  return count;
}
