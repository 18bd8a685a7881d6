import { describe, expect, it } from 'vitest';
import { dropRadii } from './drop';

/** A drop whose swell has settled at 0. */
const moving = (pace: number, seconds = 0) => ({ pace, swellVelocity: 0, swellTarget: 0, seconds });
const peak = Math.PI / 18; // sin(9 t) = 1

describe('dropRadii', () => {
  it.each([
    // name, cap, swell, motion, rx, ry
    ['no motion: a circle of the swollen cap', 5, 2.4, null, 17, 17],
    ['motion but no speed at a wobble node: a circle', 5, 2.4, { ...moving(0), swellTarget: 2.4 }, 17, 17],
    ['a slider knob at 960 px/s: speed / 2400, no wobble at t = 0', 5, 0, moving(960 / 1080), 5 * 1.4, 5 * 0.8],
    ['a dial knob at 500 °/s: 22.5 %', 10, 0, moving(0.5), 12.25, 8.875],
    ['a dial knob at 1000 °/s: 45 %', 10, 0, moving(1), 14.5, 7.75],
    ['faster than full: held at 45 %', 10, 0, moving(3), 14.5, 7.75],
    ['wobble of speed only at its peak: speed / 16000 (800 px/s → 0.05)', 5, 0, moving(800 / 1080, peak), 5 * (1 + 1 / 3) * 1.05, 5 * (1 - 1 / 6) * 0.95],
  ])('%s', (_name, cap, swell, motion, rx, ry) => {
    const r = dropRadii(cap, swell, motion);
    expect(r.rx).toBeCloseTo(rx, 6);
    expect(r.ry).toBeCloseTo(ry, 6);
  });

  it('wobbles while the swell settles, never by more than 14 %', () => {
    const settling = dropRadii(5, 1, { pace: 0, swellVelocity: 0, swellTarget: 2.4, seconds: peak });
    expect(settling.rx).toBeCloseTo(10 * 1.14, 6); // 0.1 × 1.4 = 0.14
    const wild = dropRadii(5, 0, { pace: 0, swellVelocity: 40, swellTarget: 2.8, seconds: peak });
    expect(wild.rx).toBeCloseTo(5 * 1.14, 6);
    expect(wild.ry).toBeCloseTo(5 * 0.86, 6);
    const opposite = dropRadii(5, 0, { pace: 0, swellVelocity: 40, swellTarget: 2.8, seconds: 3 * peak });
    expect(opposite.rx).toBeCloseTo(5 * 0.86, 6);
  });
});
