import { describe, expect, test } from 'vitest';
import { baseHeight, farOf, floorAt, heightAt, lattice, noiseTable, sampleWrapped, smoothstep, STATE_ID, type FloorInputs, type Pad } from './field';

const still = (pads: Pad[] = [], time = 0.7): FloorInputs => ({ time, pads, bump: { x: 0, z: 0, amplitude: 0 }, ripples: [] });

describe('noise field', () => {
  test.each([
    [0, 0, 0],
    [1, 0, 0.004769869614392519],
    [0, 1, 0.007211952470242977],
    [100, 37, 0.3895610570907593],
    [128, 64, 0.41307333111763],
    [255, 255, 0.005748225376009941],
  ])('texel (%i, %i) holds its golden value', (s, n, value) => {
    expect(noiseTable()[n * 256 + s]).toBeCloseTo(value, 6);
  });

  test('lattice hash and wrapped sampling keep their golden values', () => {
    expect([lattice(0, 0), lattice(1, 0), lattice(3, 7)]).toEqual([0, 0.5081244609318674, 0.40251844259910285].map((v) => expect.closeTo(v, 12)));
    expect(sampleWrapped(0.5, 0.5)).toBe(0);
    // Wrapping both ways: a whole table away is the same sample.
    expect(sampleWrapped(-10.25, 300.75)).toBeCloseTo(sampleWrapped(245.75, 44.75), 9);
    expect(sampleWrapped(1000.3, 2.2)).toBeCloseTo(0.4171732074022306, 6);
  });
});

describe('floor height', () => {
  const pad = (state: number, x = 0, z = 0, hover = 0): Pad => ({ x, z, state, hover });

  test.each([
    ['idle', STATE_ID.idle],
    ['printing', STATE_ID.printing],
    ['error', STATE_ID.error],
  ])('the floor is flat under a %s printer', (_, state) => {
    for (const [x, z] of [
      [0, 0],
      [0.6, -0.3],
      [-0.4, 0.5],
    ])
      expect(heightAt(x!, z!, still([pad(state)]))).toBe(0);
  });

  test.each([
    // state, wave amplitude, k, speed, fall, smoothstep band
    ['printing', STATE_ID.printing, 0.017, 4, 1.3, 0.4, [1, 1.8]],
    ['error', STATE_ID.error, 0.012, 9, 3.6, 0.7, [0.9, 1.6]],
  ] as const)('a %s printer rings the floor around it with its waves', (_, state, amplitude, k, speed, fall, [from, to]) => {
    for (const [d, t] of [
      [2.5, 0.7],
      [4, 12.3],
      [1.7, 3],
    ]) {
      const base = baseHeight(d!, 0, t!) * smoothstep(1.5, 3.3, d!);
      const wave = amplitude * Math.sin(k * d! - speed * t!) * Math.exp(-fall * d!) * smoothstep(from, to, d!);
      expect(heightAt(d!, 0, still([pad(state)], t))).toBeCloseTo(base + wave, 12);
    }
  });

  test('an idle pad neither waves nor lights much; hover and error pulse change the light', () => {
    const at = (p: Pad, t = 0.7) => floorAt(5, 0, still([p], t));
    expect(at(pad(STATE_ID.idle)).height).toBeCloseTo(baseHeight(5, 0, 0.7), 12);
    expect(at(pad(STATE_ID.idle)).glow).toBeCloseTo(0.5 * Math.exp(-2) * 0.8 * 0.3, 12);
    expect(at(pad(STATE_ID.idle, 0, 0, 1)).glow).toBeCloseTo(0.5 * Math.exp(-2) * 1.6 * 0.8, 12);
    expect(at(pad(STATE_ID.awaiting), 0).glow).toBeCloseTo(0.5 * Math.exp(-2) * 0.8 * 0.72, 12);
    // The strongest pad's tint wins.
    const two = floorAt(1, 0, still([pad(STATE_ID.idle, 3, 0), pad(STATE_ID.error, 0, 0)]));
    expect(two.tintState).toBe(STATE_ID.error);
  });

  test('pointer bump and ripples lift the floor where they are', () => {
    const bumped = { ...still(), bump: { x: 2, z: 1, amplitude: 1 } };
    expect(heightAt(2, 1, bumped) - heightAt(2, 1, still())).toBeCloseTo(0.17, 12);
    expect(heightAt(2, 1, { ...still(), bump: { x: 2, z: 1, amplitude: 0.005 } })).toBe(heightAt(2, 1, still()));
    const ripple = { x: 0, z: 0, start: 0.2, strength: 1 };
    const rippled = { ...still([], 1.2), ripples: [ripple] };
    // One second old: reaches 1.9 field units; d = 1 field unit (3.2 world units) is inside, 2 is not.
    const at = (x: number) => heightAt(x, 0, rippled) - heightAt(x, 0, still([], 1.2));
    expect(at(3.2)).toBeCloseTo(0.075 * Math.sin(10 - 9) * Math.exp(-1.1) * Math.exp(-0.8), 12);
    expect(at(6.4)).toBe(0);
    expect(heightAt(3.2, 0, { ...rippled, time: 0.2 + 3.7 })).toBe(heightAt(3.2, 0, still([], 3.9)));
  });

  test.each([
    [1.3, 0],
    [0.0001, 0],
    [1.3 * 45, 1],
    [1000, 1],
    [1.3 * Math.sqrt(45), 0.5],
  ])('farOf(%f) = %f', (z, far) => {
    expect(farOf(z)).toBeCloseTo(far, 9);
  });
});
