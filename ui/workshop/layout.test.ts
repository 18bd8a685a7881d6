import { describe, expect, it } from 'vitest';
import { addSpot, closeUpPose, layoutPrinters, overviewPose, rackSpot, smoothStep } from './layout';

const round = (n: number) => Math.round(n * 1000) / 1000;

describe('printer layout', () => {
  it('stands five printers on an arc whose ends come nearer', () => {
    const spots = layoutPrinters(5);
    expect(spots.map((s) => round(s.x))).toEqual([-6.4, -3.2, 0, 3.2, 6.4]);
    expect(spots.map((s) => round(s.z))).toEqual([2.253, 0.563, 0, 0.563, 2.253]);
    expect(spots.map((s) => s.stop)).toEqual([1, 2, 3, 4, 5]);
    expect(round(spots[0]!.yaw)).toBe(round(-Math.atan2(-6.4, 16)));
    expect(addSpot(spots).x).toBeCloseTo(8, 9);
  });

  it('puts six printers in rows of 4, the second shifted and toured right to left', () => {
    const spots = layoutPrinters(6);
    expect(spots.map((s) => [round(s.x), round(s.z), s.row, s.stop])).toEqual([
      [-8.225, 2.45, 0, 1],
      [-3.525, 2.45, 0, 2],
      [1.175, 2.45, 0, 3],
      [5.875, 2.45, 0, 4],
      [-1.175, -2.45, 1, 6],
      [3.525, -2.45, 1, 5],
    ]);
  });

  it('tours 20 printers serpentine over five rows', () => {
    const spots = layoutPrinters(20);
    const tour = [...spots].sort((a, b) => a.stop - b.stop).map((s) => spots.indexOf(s));
    expect(tour).toEqual([0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12, 16, 17, 18, 19]);
    expect(new Set(spots.map((s) => s.z)).size).toBe(5);
    expect(round(spots[0]!.z)).toBe(9.8);
  });

  it('places the rack left of the first row, or at the origin without printers', () => {
    expect(rackSpot([], 2)).toEqual({ x: 0, z: 0, yaw: 0 });
    const few = rackSpot(layoutPrinters(3), 2.02);
    expect(few.x).toBeCloseTo(-3.2 - 0.75 - 1.5 - 1.01, 9);
    expect(few.z).toBeCloseTo(0.055 * few.x * few.x, 9);
    expect(rackSpot(layoutPrinters(8), 2.02).z).toBeCloseTo(2.45 - 1, 9);
  });

  it('frames the overview and the close-ups', () => {
    const overview = overviewPose(layoutPrinters(3), 16 / 9);
    const j = (3.2 + 2.5) / (Math.tan(Math.PI / 12) * (16 / 9)) + 0.055 * 3.2 * 3.2;
    expect(overview.position.z).toBeCloseTo(0.2816 + j, 9);
    expect(overview.position.y).toBeCloseTo(0.19 * j, 9);
    expect(overviewPose(layoutPrinters(1), 16 / 9).position.z).toBe(11.5);
    expect(overview.target).toEqual({ x: 0, y: 0.82, z: 0.5632 / 2 });
    const close = closeUpPose({ x: 10, z: 1, row: 1 }, 2.75);
    expect(close.position).toEqual({ x: 11, y: 2.05 + (1.65 - 1.02) + 0.55, z: 9.8 });
    expect(close.target.y).toBeCloseTo(1.65, 9);
  });
});

describe('smoothing step', () => {
  it('approaches without overshoot and settles at the goal', () => {
    let s = { value: 0, velocity: 0 };
    let peak = 0;
    for (let i = 0; i < 300; i++) {
      s = smoothStep(s.value, s.velocity, 1, 0.46, 1 / 60);
      peak = Math.max(peak, s.value);
    }
    expect(peak).toBeLessThanOrEqual(1);
    expect(s.value).toBeCloseTo(1, 4);
  });

  it('snaps to the goal when a step would pass it and never yields −0', () => {
    expect(smoothStep(0.99, 50, 1, 0.46, 0.1)).toEqual({ value: 1, velocity: 0 });
    expect(Object.is(smoothStep(-0, -0, 0, 1, 0.016).value, -0)).toBe(false);
  });
});
