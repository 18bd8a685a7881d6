import { describe, expect, it } from 'vitest';
import type { Overview } from '../../services/production/productionApi';
import {
  activityLine,
  excludeStateOf,
  factorChanged,
  insidePolygon,
  jobProgress,
  mapBounds,
  pickObject,
  productionJobTitle,
  remainingSeconds,
  shortName,
  timelapseAfter,
  NO_TIMELAPSE,
} from './printJob';

describe('print job', () => {
  it('measures progress by the G-code byte range', () => {
    expect(jobProgress({ filePosition: 51000, progress: 0.9 }, { gcodeStartByte: 1000, gcodeEndByte: 101000 })).toBe(0.5);
    expect(jobProgress({ filePosition: 500, progress: 0.9 }, { gcodeStartByte: 1000, gcodeEndByte: 101000 })).toBe(0);
    expect(jobProgress({ filePosition: 5, progress: 0.3 }, { gcodeStartByte: 10, gcodeEndByte: 10 })).toBe(0.3);
    expect(jobProgress(null, null, 0.7)).toBe(0.7);
  });

  it.each([
    [0.25, 600, 1800],
    [0, 600, null],
    [0.5, 0, null],
    [1, 600, 0],
  ])('progress %d after %d s leaves %s s', (progress, elapsed, left) => expect(remainingSeconds(progress, elapsed)).toBe(left));

  it('follows timelapse events', () => {
    const capturing = timelapseAfter(NO_TIMELAPSE, [{ action: 'newframe', frame: 12 }]);
    expect(capturing).toEqual({ frames: 12, renderPercent: null });
    expect(timelapseAfter(capturing, { action: 'render', status: 'running', progress: 40 })).toEqual({ frames: 12, renderPercent: 40 });
    expect(timelapseAfter(capturing, { action: 'render', status: 'success' })).toEqual(NO_TIMELAPSE);
    expect(timelapseAfter(capturing, 'noise')).toBe(capturing);
  });

  it.each([
    ['paused', '', 0.5, { key: 'pp.activityPaused' }],
    ['error', 'Heater failed', 0.5, { text: 'Heater failed' }],
    ['error', '', 0.5, { key: 'pp.activityError' }],
    ['standby', '', 0, { key: 'pp.activityIdle' }],
    ['printing', 'Purging', 0.5, { text: 'Purging' }],
    ['printing', '', 0.0005, { key: 'pp.activityPreparing' }],
    ['printing', '', 0.4, { key: 'pp.activityPreparing' }],
  ])('%s %s %d', (state, message, progress, line) => expect(activityLine(state, message, progress, null)).toEqual(line));

  it('names the layer once the print is under way, or the move off the model', () => {
    expect(activityLine('printing', '', 0.4, { current: 3, total: 40, offModel: false })).toEqual({ key: 'pp.activityLayer', values: { layer: 3, total: 40 } });
    expect(activityLine('printing', '', 0.4, { current: 40, total: 40, offModel: true })).toEqual({ key: 'pp.activityTraveling' });
    expect(activityLine('printing', '', 0.0005, { current: 1, total: 40, offModel: true })).toEqual({ key: 'pp.activityPreparing' });
  });

  it.each([
    ['printing', 7, 'Brackets · 3/5'],
    ['paused', 7, 'Brackets · 3/5'],
    ['complete', 7, 'Gears · 2/2'],
    ['standby', 8, null],
    ['printing', 9, null],
    ['printing', 10, null],
  ])('names the production job of a %s printer %d: %s', (state, device, title) => {
    const overview = {
      leases: [
        { device_id: 7, order_name: 'Brackets', seq: 3, order_quantity: 5 },
        { device_id: 10, order_name: 'Bad', seq: 4, order_quantity: 3 },
      ],
      devices: [
        { device_id: 7, last_attempt: { on_bed: true, order_name: 'Gears', seq: 2, order_quantity: 2 } },
        { device_id: 8, last_attempt: { on_bed: false, order_name: 'Gone', seq: 1, order_quantity: 1 } },
      ],
    } as unknown as Overview;
    const t = (_key: string, values?: Record<string, unknown>) => `${values?.order} · ${values?.seq}/${values?.qty}`;
    expect(productionJobTitle(overview, device, state, t)).toBe(title);
    expect(productionJobTitle(null, device, state, t)).toBeNull();
  });

  it('highlights factors off by more than 1 %', () => expect([1.02, 1.005, 0.98].map(factorChanged)).toEqual([true, false, true]));
});

describe('exclude objects', () => {
  const answer = {
    result: {
      status: {
        exclude_object: {
          objects: [
            {
              name: 'CUBE_1',
              center: [50, 50],
              polygon: [
                [40, 40],
                [60, 40],
                [60, 60],
                [40, 60],
              ],
            },
            {
              name: 'CUBE_2',
              center: [100, 50],
              polygon: [
                [90, 40],
                [110, 40],
                [110, 60],
                [90, 60],
              ],
            },
            {
              name: 'PLATE',
              polygon: [
                [0, 100],
                [200, 100],
                [200, 200],
                [0, 200],
              ],
            },
            { center: [1, 1] },
          ],
          excluded_objects: ['CUBE_2'],
          current_object: 'CUBE_1',
        },
      },
    },
  };
  const state = excludeStateOf(answer)!;

  it('reads the state from either answer shape', () => {
    expect(state.objects.map((object) => object.name)).toEqual(['CUBE_1', 'CUBE_2', 'PLATE']);
    expect(excludeStateOf(answer.result)?.current).toBe('CUBE_1');
    expect(excludeStateOf({ status: {} })).toBeNull();
  });

  it('bounds the map with padding', () => {
    expect(mapBounds([])).toEqual({ minX: -17.6, minY: -17.6, maxX: 237.6, maxY: 237.6 });
    const bounds = mapBounds([{ name: 'a', center: [100, 100], polygon: null }]);
    expect(bounds.minX).toBeCloseTo(85 - 2.4);
  });

  it('picks the nearest open centre, else a polygon, never an excluded object', () => {
    const identity = (point: [number, number]) => point;
    expect(pickObject(state, [55, 52], identity, identity)).toBe('CUBE_1');
    expect(pickObject(state, [100, 50], identity, identity)).toBeNull();
    expect(pickObject(state, [108, 42], identity, identity)).toBeNull();
    expect(pickObject(state, [150, 150], identity, identity)).toBe('PLATE');
    expect(pickObject(state, [300, 300], identity, identity)).toBeNull();
    expect(
      insidePolygon(
        [5, 5],
        [
          [0, 0],
          [10, 0],
          [10, 10],
          [0, 10],
        ],
      ),
    ).toBe(true);
    expect(shortName('A_VERY_LONG_OBJECT_NAME')).toBe('A_VERY_LONG_OB…');
  });
});
