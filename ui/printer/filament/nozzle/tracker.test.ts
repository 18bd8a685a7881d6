import { describe, expect, it } from 'vitest';
import { isFrozen, pickTemplate, trackStep, type GreyFrame } from './tracker';

const SIZE = 96;

/** A frame with bright blobs (distinct shapes) on a dark background. */
function frame(blobs: { x: number; y: number; r?: number }[], fill = 20): GreyFrame {
  const data = new Float64Array(SIZE * SIZE).fill(fill);
  for (const blob of blobs) {
    const r = blob.r ?? 4;
    for (let y = -r - 2; y <= r + 2; y += 1)
      for (let x = -r - 2; x <= r + 2; x += 1) {
        const px = blob.x + x;
        const py = blob.y + y;
        if (px < 0 || py < 0 || px >= SIZE || py >= SIZE) continue;
        // An off-centre dot makes the blob asymmetric.
        data[py * SIZE + px] = Math.hypot(x, y) <= r ? 220 : x === r + 1 && y === 0 ? 160 : data[py * SIZE + px];
      }
  }
  return { width: SIZE, height: SIZE, data };
}

describe('nozzle tracker', () => {
  it('follows a shifted blob', () => {
    const template = pickTemplate(frame([{ x: 40, y: 40 }]), { x: 40, y: 40 })!;
    expect(template).not.toBeNull();
    expect(trackStep(frame([{ x: 47, y: 35 }]), template, { x: 40, y: 40 })).toEqual({ x: 47, y: 35 });
  });

  it('refuses a flat template', () => {
    expect(pickTemplate(frame([]), { x: 40, y: 40 })).toBeNull();
  });

  it('is lost on a repeated pattern and when the blob is gone', () => {
    const template = pickTemplate(frame([{ x: 40, y: 40 }]), { x: 40, y: 40 })!;
    expect(
      trackStep(
        frame([
          { x: 36, y: 40 },
          { x: 52, y: 40 },
        ]),
        template,
        { x: 44, y: 40 },
      ),
    ).toBeNull();
    expect(trackStep(frame([]), template, { x: 40, y: 40 })).toBeNull();
  });

  it('counts a video standing still for 1.5 s as frozen', () => {
    expect([isFrozen(0, 1499), isFrozen(0, 1500)]).toEqual([false, true]);
  });
});
