import { describe, expect, it } from 'vitest';
import { ageLabel, axisLabel, gridStep, mergePoints, nearestIndex, pointsFromStore, readStoredPoints, spikeFilter, timeLabelStep, verticalRange, type Point } from './tempChart';

const units = { now: 'now', seconds: 's', minutes: 'm' };
const pt = (time: number, extruder = 0) => ({ time, extruder }) as Point;

describe('spike filter', () => {
  it('holds a single dropout and accepts a confirmed jump', () => {
    let stored = 210;
    let previousRaw = 210;
    const drawn: number[] = [];
    for (const raw of [0, 210, 20, 20]) {
      stored = spikeFilter(raw, stored, previousRaw);
      previousRaw = raw;
      drawn.push(stored);
    }
    expect(drawn).toEqual([210, 210, 210, 20]);
    expect(spikeFilter(-3, 0, 0)).toBe(0);
    expect(spikeFilter(25, 0, 0)).toBe(25);
  });
});

describe('scales', () => {
  it('pads the range to multiples of 5 and at least 20 high', () => {
    expect(verticalRange([22, 22])).toEqual({ low: 15, high: 35 });
    expect(verticalRange([])).toEqual({ low: 0, high: 60 });
    expect(verticalRange([60, 210])).toEqual({ low: 30, high: 240 });
  });

  it.each([
    [30, 5],
    [40, 10],
    [150, 25],
    [300, 50],
    [301, 100],
  ])('span %d steps %d', (span, step) => expect(gridStep(span)).toBe(step));

  it('labels the time axis and the tooltip age', () => {
    expect([120, 300, 600, 1800].map(timeLabelStep)).toEqual([30, 60, 120, 300]);
    expect([0, 30, 120].map((s) => axisLabel(s, units))).toEqual(['now', '−30s', '−2m']);
    expect([0, 42, 125].map((s) => ageLabel(s, units))).toEqual(['now', '−42s', '−2m 05s']);
  });
});

describe('history and stored points', () => {
  it('builds points per second from the store and drops empty ones', () => {
    const store = {
      extruder: { temperatures: [0, 200, 0, 205], targets: [0, 210, 210, 210], powers: [0, 1, 1, 0.5] },
      heater_bed: { temperatures: [0, 60, 60, 60], targets: [], powers: [] },
      'heater_generic chamber': { temperatures: [30, 31, 32, 33] },
      'heater_generic nothing_here': { temperatures: [1, 2, 3, 4, 5, 6] },
    };
    const points = pointsFromStore(store, 10_000)!;
    expect(points.map((p) => p.time)).toEqual([7000, 8000, 9000, 10_000]);
    expect(points.map((p) => p.extruder)).toEqual([0, 200, 200, 205]);
    expect(points[1]!.extruderTarget).toBe(210);
    expect(points[0]!.chamber).toBe(30);
    expect(pointsFromStore({ extruder: { temperatures: [0, 0] } }, 0)).toBeNull();
    expect(pointsFromStore({}, 0)).toBeNull();
  });

  it('merges one point per second and reads stored lists', () => {
    expect(mergePoints([pt(2000, 1), pt(1000, 1)], [pt(1100, 2), pt(3000, 2)]).map((p) => [p.time, p.extruder])).toEqual([
      [1000, 1],
      [2000, 1],
      [3000, 2],
    ]);
    expect(readStoredPoints('[{"time":1},{"x":2},3]')).toEqual([{ time: 1 }]);
    expect(readStoredPoints('nope')).toEqual([]);
  });

  it('finds the point nearest in time', () => {
    const points = [pt(0), pt(1000), pt(2000), pt(3000)];
    expect([-5, 400, 600, 2999, 9000].map((time) => nearestIndex(points, time))).toEqual([0, 0, 1, 3, 3]);
  });
});
