import { describe, expect, it } from 'vitest';
import { frameMiniature, screenFraction } from './framing';
import { advanceMotion, freshMotion, LOOP_S, loopShare, stillMotion, type Motion } from './motion';

const run = (motion: Motion, seconds: number, active: boolean, progress: number) => {
  let settled = false;
  for (let t = 0; t < seconds; t += 1 / 60) ({ motion, settled } = advanceMotion(motion, 1 / 60, active, progress));
  return { motion, settled };
};

describe('card motion', () => {
  it('replays the print in a 5.2 s loop: un-print, grow, hold', () => {
    const table = [
      [0, 0.4],
      [0.3, 0.2],
      [0.6, 0],
      [2.2, 0.2],
      [3.8, 0.4],
      [5.0, 0.4],
      [LOOP_S + 2.2, 0.2],
    ];
    for (const [clock, shown] of table) expect(loopShare(clock, 0.4), `${clock}`).toBeCloseTo(shown, 5);
  });

  it('turns while active, with the spark on while growing, and never settles', () => {
    const { motion, settled } = run(freshMotion(), 2, true, 0.5);
    expect(settled).toBe(false);
    expect(motion.spin).toBeGreaterThan(0.4);
    expect(motion.spin).toBeLessThan(0.55);
    expect(motion.orbit).toBeGreaterThan(0.3);
    expect(motion.spark).toBeGreaterThan(0.9);
    expect(motion.tear).toBeLessThan(0.11 * Math.exp(-5));
    // New data grows from nothing.
    expect(advanceMotion(freshMotion(), 1 / 60, true, 0.5).motion.shown).toBeLessThan(0.01);
  });

  it('springs back and stops on the still picture when inactive', () => {
    const turning = run(freshMotion(), 2, true, 0.5).motion;
    const early = run(turning, 0.2, false, 0.5);
    expect(early.settled).toBe(false);
    const late = run(turning, 6, false, 0.5);
    expect(late.settled).toBe(true);
    expect({ ...late.motion, clock: 0 }).toEqual(stillMotion(0.5));
    // The spring never overshoots the front view by more than a trace.
    let motion = turning;
    for (let n = 0; n < 300; n++) {
      motion = advanceMotion(motion, 1 / 60, false, 0.5).motion;
      expect(motion.orbit).toBeGreaterThan(-0.01);
    }
  });

  it('caps a long frame at 0.05 s', () => {
    const long = advanceMotion(freshMotion(), 2, false, 1).motion.shown;
    expect(long).toBeCloseTo(1 - Math.exp(-3.5 * 0.05), 6);
  });
});

describe('framing', () => {
  const plate = { minX: 0, minY: 0, sizeX: 220, sizeY: 220 };
  it('zooms in on a small part and shows the whole bed under a large one', () => {
    const table = [
      { part: { min: [105, 105, 0.2], max: [115, 115, 10] }, zoom: 1 },
      { part: { min: [10, 10, 0.2], max: [210, 210, 60] }, zoom: 0 },
    ] as const;
    for (const { part, zoom } of table) {
      const framing = frameMiniature(plate, { min: [...part.min], max: [...part.max] }, 1.5);
      expect(framing.zoomShare).toBeCloseTo(zoom, 3);
    }
    const small = frameMiniature(plate, { min: [105, 105, 0.2], max: [115, 115, 10] }, 1.5, 0.5);
    // The part takes about the fill share of the view's height.
    const [, top] = screenFraction(small, [110, 110, 10], 1.5);
    const [, bottom] = screenFraction(small, [110, 110, 0.2], 1.5);
    expect(bottom - top).toBeGreaterThan(0.25);
    expect(bottom - top).toBeLessThan(0.55);
    // Without data the bed fills the view.
    expect(frameMiniature(plate, null, 1.5).zoomShare).toBe(0);
  });

  it('puts the part base at the stand ground', () => {
    const part = { min: [100, 100, 0] as [number, number, number], max: [120, 120, 15] as [number, number, number] };
    const framing = frameMiniature(plate, part, 1.6, 0.48, { ceiling: 0.18, ground: 0.78 });
    const fractions = [0, 1, 2, 3].map((i) => screenFraction(framing, [i & 1 ? 120 : 100, i & 2 ? 120 : 100, 0], 1.6)[1]);
    expect(Math.max(...fractions)).toBeCloseTo(0.78, 5);
    const tops = [0, 1, 2, 3].map((i) => screenFraction(framing, [i & 1 ? 120 : 100, i & 2 ? 120 : 100, 15], 1.6)[1]);
    expect(Math.min(...tops)).toBeGreaterThanOrEqual(0.18 - 1e-9);
  });
});
