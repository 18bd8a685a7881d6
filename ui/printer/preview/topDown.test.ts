import { describe, expect, it } from 'vitest';
import type { ToolpathModel, ToolpathPoint } from '../../services/gcode/toolpath/model';
import { buildLayerIndex, previewCursor } from './cursor';
import { DEFAULT_BED, FLUSH_SEGMENTS, frameOf, HOME_VIEW, printsSegment, strokeSegments, TopDownPainter, toScreen, trailStyle, zoomAt, zoomLabel } from './topDown';

/** A 2D context that counts its calls; gradients and images are inert. */
function recordingContext() {
  const calls: Record<string, number> = {};
  const ctx = new Proxy({} as Record<string, unknown>, {
    get(target, key: string) {
      if (key in target) return target[key];
      return (..._args: unknown[]) => {
        calls[key] = (calls[key] ?? 0) + 1;
        return key === 'createRadialGradient' ? { addColorStop: () => undefined } : undefined;
      };
    },
    set(target, key: string, value) {
      target[key] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

const point = (x: number, y: number, layer: number, isTravel = false): ToolpathPoint => ({
  x,
  y,
  z: 0.2 * (layer + 1),
  e: 0,
  isTravel,
  layer,
  tool: 0,
  feedrate: 0,
  featureType: 0,
  width: 0.4,
  height: 0.2,
});

describe('top-down preview', () => {
  it('fits the bed with 40 px to spare and flips y', () => {
    const frame = frameOf(440, 240, DEFAULT_BED, HOME_VIEW);
    expect(frame.scale).toBe(0.5);
    expect(toScreen(frame, DEFAULT_BED, 200, 200)).toEqual([220, 120]);
    expect(toScreen(frame, DEFAULT_BED, 0, 0)).toEqual([120, 220]);
    expect(frameOf(440, 240, DEFAULT_BED, { zoom: 2, panX: 10, panY: -5 })).toEqual({ scale: 1, centreX: 230, centreY: 115 });
  });

  it.each([
    ['wheel in keeps the point under the pointer', HOME_VIEW, 1.1, 1.1],
    ['wheel out', HOME_VIEW, 0.9, 0.9],
    ['not below 0.5', { zoom: 0.52, panX: 0, panY: 0 }, 0.9, 0.5],
    ['not above 20', { zoom: 19, panX: 30, panY: 0 }, 1.3, 20],
  ])('%s', (_name, view, factor, zoom) => {
    const next = zoomAt(view, factor, 300, 50, 440, 240);
    expect(next.zoom).toBeCloseTo(zoom);
    // The bed point under the pointer stays there.
    const before = frameOf(440, 240, DEFAULT_BED, view);
    const after = frameOf(440, 240, DEFAULT_BED, next);
    const bedX = (300 - before.centreX) / before.scale;
    const bedY = (50 - before.centreY) / before.scale;
    expect(after.centreX + bedX * after.scale).toBeCloseTo(300);
    expect(after.centreY + bedY * after.scale).toBeCloseTo(50);
  });

  it('labels the zoom only away from 1 and grows the trail towards the nozzle', () => {
    expect([0.94, 0.95, 1.05, 1.06, 2].map(zoomLabel)).toEqual(['0.9×', null, null, '1.1×', '2.0×']);
    expect(trailStyle(0)).toEqual({ alpha: 0.15, width: 0.8 });
    expect(trailStyle(1)).toEqual({ alpha: 1, width: 2.5 });
    expect(trailStyle(0.5).alpha).toBeCloseTo(0.3625);
  });

  it('draws printing moves only and flushes every 20000 segments', () => {
    const lines = [point(0, 0, 0), point(1, 0, 0), point(2, 0, 0, true), point(3, 0, 0), point(3, 1, 1)];
    expect(lines.map((_, i) => printsSegment(lines, i))).toEqual([false, true, false, true, false]);
    const long = Array.from({ length: FLUSH_SEGMENTS * 2 + 501 }, (_, i) => point(i % 7, i % 5, 0));
    const { ctx, calls } = recordingContext();
    strokeSegments(ctx, long, 0, long.length, frameOf(400, 400, DEFAULT_BED, HOME_VIEW), DEFAULT_BED);
    expect(calls.stroke).toBe(3);
    expect(calls.lineTo).toBe(FLUSH_SEGMENTS * 2 + 500);
  });

  it('keeps two background images per model and scales one while the view moves', () => {
    const lines = [0, 1, 2].flatMap((layer) => [point(10, 10, layer), point(50, 10, layer), point(50, 50, layer)]);
    const model: ToolpathModel = { lines, layers: [0.2, 0.4, 0.6], bounds: { minX: 10, maxX: 50, minY: 10, maxY: 50, minZ: 0.2, maxZ: 0.6 } };
    const index = buildLayerIndex(lines);
    let made = 0;
    const painter = new TopDownPainter(() => {
      made += 1;
      return { width: 0, height: 0, getContext: () => recordingContext().ctx } as unknown as HTMLCanvasElement;
    });
    const { ctx } = recordingContext();
    const draw = (z: number) => painter.draw(ctx, 400, 300, 1, { model, index, cursor: previewCursor(index, lines.length, z, 0.5), bed: DEFAULT_BED }, HOME_VIEW);
    draw(0.2);
    draw(0.4);
    draw(0.4);
    expect(made).toBe(2);
    draw(0.6);
    draw(0.2);
    expect(made).toBe(4);
    const scene = { model, index, cursor: previewCursor(index, lines.length, 0.2, 0.5), bed: DEFAULT_BED };
    expect(painter.drawMoving(ctx, 400, 300, scene, { zoom: 3, panX: 40, panY: 0 })).toBe(true);
    expect(painter.drawMoving(ctx, 400, 300, { ...scene, cursor: previewCursor(index, lines.length, 0.4, 0.5) }, HOME_VIEW)).toBe(false);
    painter.clear();
    expect(painter.drawMoving(ctx, 400, 300, scene, HOME_VIEW)).toBe(false);
  });
});
