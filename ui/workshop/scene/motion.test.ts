import { describe, expect, test } from 'vitest';
import { restingMotion, stepMotion, stepSolid, type MotionInputs, type PrinterMotion } from './motion';
import type { PartModel } from './parts';
import { SHAPES } from './shapes';

const spec = SHAPES.enclosed;
const model = { heightAt: new Float32Array(256).map((_, i) => (i / 255) * 40), max: [10, 10, 40], plate: { minX: 0, minY: 0, sizeX: 200, sizeY: 200 } } as unknown as PartModel;
const inputs = (over: Partial<MotionInputs> = {}): MotionInputs => ({ spec, hover: 0, printing: false, jobProgress: 0, part: null, still: false, dt: 1 / 60, ...over });
const run = (m: PrinterMotion, seconds: number, over: Partial<MotionInputs> = {}) => {
  let motion = m;
  let hot = false;
  for (let t = 0; t < seconds; t += 1 / 60) ({ motion, hot } = stepMotion(motion, inputs(over)));
  return { motion, hot };
};

describe('printer motion', () => {
  test('the look cross-fades over about a second, and switches at once in a still scene', () => {
    let solid = 0;
    for (let t = 0; t < 0.5; t += 1 / 60) solid = stepSolid(solid, true, false, 1 / 60);
    expect(solid).toBeGreaterThan(0.8);
    expect(solid).toBeLessThan(0.97);
    for (let t = 0; t < 1.5; t += 1 / 60) solid = stepSolid(solid, true, false, 1 / 60);
    expect(solid).toBe(1);
    expect(stepSolid(1, false, true, 1 / 60)).toBe(0);
  });

  test('hover eases in, and jumps in a still scene', () => {
    const start = restingMotion(spec, 0, 0);
    expect(stepMotion(start, inputs({ hover: 1 })).motion.hover.value).toBeLessThan(0.2);
    expect(run(start, 0.6, { hover: 1 }).motion.hover.value).toBeCloseTo(1, 2);
    expect(stepMotion(start, inputs({ hover: 1, still: true })).motion.hover.value).toBe(1);
  });

  test('the head circles over the bed while printing and parks otherwise', () => {
    const start = restingMotion(spec, 0, 0);
    const printing = run(start, 2, { printing: true });
    expect(printing.hot).toBe(true);
    expect(printing.motion.phase).toBeCloseTo(2.2 * 2, 1);
    expect(Math.hypot(printing.motion.headX, printing.motion.headZ)).toBeLessThan(0.629 * spec.bedRadius * Math.SQRT2 + 0.01);
    const parked = run(printing.motion, 4, { printing: false });
    expect(parked.hot).toBe(false);
    expect(parked.motion.headX).toBeCloseTo(0.783 * Math.min(0.46 * spec.width, 0.59 - 0.015), 3);
    expect(parked.motion.headZ).toBeCloseTo(0.32 * spec.depth, 3);
    // A toy's head runs 2.2 times faster.
    const toy = run(start, 1, { part: { model, scale: 0.004, progress: 0.5, exact: true } });
    expect(toy.hot).toBe(true);
    expect(toy.motion.phase).toBeCloseTo(2.2 * 2.2, 1);
  });

  test('the part grows toward the job and the gantry rises with it, set at once the first time', () => {
    const start = restingMotion(spec, 0, 0);
    const part = { model, scale: 0.01, progress: 1, exact: false };
    const first = stepMotion(start, inputs({ part }));
    expect(first.motion.shown).toBeLessThan(0.1);
    expect(first.motion.gantryY).toBeCloseTo(spec.bedHeight + 0.13 + 40 * 0.01 * first.motion.shown, 2);
    const grown = run(first.motion, 5, { part });
    expect(grown.motion.shown).toBe(1);
    expect(grown.motion.gantryY).toBeCloseTo(Math.min(spec.bedHeight + 0.13 + 0.4, spec.partTop - 0.02), 3);
    expect(stepMotion(start, inputs({ part, still: true })).motion.shown).toBe(1);
  });
});
