import { describe, expect, it } from 'vitest';
import { cursorOf, layerIndex } from './previewCursor';

// Three layers of 10 points each at z 0.2, 0.4, 0.6; every layer starts with a travel at a lift.
const points = Array.from({ length: 30 }, (_, i) => {
  const layer = Math.floor(i / 10);
  const first = i % 10 === 0;
  return { layer, isTravel: first, z: first ? 0.2 * (layer + 1) + 0.4 : 0.2 * (layer + 1) };
});
const layers = layerIndex(points);

describe('print preview cursor', () => {
  it('indexes layers by the z of their first printing move', () => {
    expect(layers.map((l) => [l.id, Number(l.z.toFixed(3)), l.first, l.end])).toEqual([
      [0, 0.2, 0, 10],
      [1, 0.4, 10, 20],
      [2, 0.6, 20, 30],
    ]);
  });

  it.each<[string, number, number, { ordinal: number; point: number; offModel: boolean }]>([
    ['start of the middle layer', 0.4, 10 / 30, { ordinal: 1, point: 10, offModel: false }],
    ['half through the middle layer', 0.401, 15 / 30, { ordinal: 1, point: 15, offModel: false }],
    ['progress beyond the layer the nozzle is in', 0.4, 0.9, { ordinal: 1, point: 19, offModel: false }],
    ['nozzle just under the layer, within 0.002 mm', 0.5985, 0.7, { ordinal: 2, point: 20, offModel: false }],
    ['nozzle below the first layer', 0.05, 0.1, { ordinal: 0, point: 3, offModel: false }],
    ['parked 10 mm above the last layer', 10.6, 0.5, { ordinal: 1, point: 15, offModel: true }],
    ['parked, finished', 10.6, 1, { ordinal: 2, point: 29, offModel: true }],
  ])('%s', (_name, z, progress, expected) => {
    const cursor = cursorOf(layers, points.length, z, progress);
    expect({ ordinal: cursor.ordinal, point: cursor.point, offModel: cursor.offModel }).toEqual(expected);
  });

  it('answers layer 0, point 0 for an empty model', () => {
    expect(cursorOf([], 0, 3, 0.5)).toEqual({ ordinal: 0, layer: null, point: 0, offModel: false });
  });
});
