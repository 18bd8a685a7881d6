import { describe, expect, it } from 'vitest';
import { activityLine } from '../widgets/printJob';
import { buildLayerIndex, previewCursor } from './cursor';

// Three layers of ten points at z 0.2, 0.4 and 0.6; each starts with a travel hop 0.4 mm higher.
const lines = [0.2, 0.4, 0.6].flatMap((z, layer) => Array.from({ length: 10 }, (_, i) => ({ z: i === 0 ? z + 0.4 : z, layer, isTravel: i === 0 })));
const index = buildLayerIndex(lines);

describe('preview cursor', () => {
  it('indexes layers by their first printing move', () => {
    expect(index.byPosition).toEqual([
      { id: 0, z: 0.2, first: 0, end: 10 },
      { id: 1, z: 0.4, first: 10, end: 20 },
      { id: 2, z: 0.6, first: 20, end: 30 },
    ]);
    // A travel-only layer takes its first point's z; equal heights keep the file order.
    const odd = buildLayerIndex([
      { z: 1, layer: 5, isTravel: true },
      { z: 0.2, layer: 3, isTravel: false },
      { z: 1, layer: 4, isTravel: false },
    ]);
    expect(odd.byZ.map((span) => span.id)).toEqual([3, 5, 4]);
  });

  it.each([
    ['no model', { byPosition: [], byZ: [] }, 0, 0.5, 0.5, { ordinal: 0, point: 0, offModel: false, printedHeight: 0 }],
    ['first layer start', index, 30, 0.2, 0, { ordinal: 0, point: 0, offModel: false, printedHeight: 0.2 }],
    ['halfway through the second layer', index, 30, 0.4, 0.5, { ordinal: 1, point: 15, offModel: false, printedHeight: 0.4 }],
    ['z within 0.002 mm of the next layer', index, 30, 0.599, 0.75, { ordinal: 2, point: 22, offModel: false, printedHeight: 0.6 }],
    ['progress beyond the layer stays at its last point', index, 30, 0.4, 0.9, { ordinal: 1, point: 19, offModel: false, printedHeight: 0.4 }],
    ['progress before the layer stays at its first point', index, 30, 0.6, 0.1, { ordinal: 2, point: 20, offModel: false, printedHeight: 0.6 }],
    ['z hop between layers keeps the lower layer', index, 30, 0.5, 0.45, { ordinal: 1, point: 13, offModel: false, printedHeight: 0.4 }],
    ['nozzle below the first layer', index, 30, 0, 0, { ordinal: 0, point: 0, offModel: false, printedHeight: 0.2 }],
    ['5 mm above the top is still on it', index, 30, 5.6, 0.95, { ordinal: 2, point: 28, offModel: false, printedHeight: 0.6 }],
    ['10 mm above the top, parked', index, 30, 10.6, 1, { ordinal: 2, point: 29, offModel: true, printedHeight: 0.6 }],
    ['off the model early, by progress', index, 30, 20, 0.4, { ordinal: 1, point: 12, offModel: true, printedHeight: 0.4 }],
  ] as const)('%s', (_name, layers, points, z, progress, cursor) => expect(previewCursor(layers, points, z, progress)).toEqual(cursor));

  it('says "Moving" for a nozzle 10 mm above the last layer', () => {
    const cursor = previewCursor(index, 30, 10.6, 0.98);
    expect(activityLine('printing', '', 0.98, { current: cursor.ordinal + 1, total: 3, offModel: cursor.offModel })).toEqual({ key: 'pp.activityTraveling' });
  });
});
