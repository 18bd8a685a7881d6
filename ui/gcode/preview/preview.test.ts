import { describe, expect, it } from 'vitest';
import type { ToolpathPoint } from '../../services/gcode/toolpath/model';
import { buildLayerTable, countToolChanges } from './layerTable';
import { buildPassport, previewSizeText } from './passport';
import { clipOrderOf, moveRange, stepOfKey, wheelSteps } from './rail';

const point = (layer: number, z: number, over: Partial<ToolpathPoint> = {}): ToolpathPoint => ({
  x: 0,
  y: 0,
  z,
  e: 0,
  isTravel: false,
  layer,
  tool: 0,
  feedrate: 1,
  featureType: 0,
  width: 0,
  height: 0,
  ...over,
});
const layersOf = (zs: number[]) => zs.flatMap((z, layer) => [point(layer, z, { isTravel: true }), point(layer, z), point(layer, z)]);

describe('layer table', () => {
  it('keeps first and last extrusion and the most common Z', () => {
    const table = buildLayerTable([point(1, 0.4, { isTravel: true }), point(1, 0.4), point(1, 0.6), point(1, 0.4), point(0, 0.2)], null);
    expect(table).toEqual([
      { id: 0, first: 4, last: 4, z: 0.2 },
      { id: 1, first: 1, last: 3, z: 0.4 },
    ]);
  });

  it('drops two priming entries when the slicer counts 120 of 122', () => {
    const table = buildLayerTable(layersOf(Array.from({ length: 122 }, (_, i) => 0.2 * (i + 1))), 120);
    expect(table).toHaveLength(120);
    expect(table[0].id).toBe(2);
  });

  it('trims to the lowest of the first five layers without a usable count', () => {
    const zs = [0.3, 0.2, 0.4, 0.6, 0.8, ...Array.from({ length: 20 }, (_, i) => 1 + i * 0.2)];
    expect(buildLayerTable(layersOf(zs), 10)[0]).toMatchObject({ id: 1, z: 0.2 });
    expect(buildLayerTable(layersOf(zs), null)[0]).toMatchObject({ id: 1, z: 0.2 });
    expect(buildLayerTable(layersOf([0.2, 0.4]), 200)).toHaveLength(2);
    expect(buildLayerTable([], null)).toEqual([]);
  });

  it('counts tool changes from the first kept layer', () => {
    const points = [point(0, 0.1, { tool: 1 }), point(1, 0.2), point(1, 0.2, { tool: 1, isTravel: true }), point(1, 0.2, { tool: 1 }), point(2, 0.4)];
    expect(countToolChanges(points, [{ id: 1, first: 1, last: 3, z: 0.2 }])).toBe(2);
  });
});

describe('rail', () => {
  it.each([
    ['ArrowUp', 1],
    ['ArrowDown', -1],
    ['PageUp', 10],
    ['PageDown', -10],
    ['Home', -49],
    ['End', 49],
    ['a', null],
  ])('%s steps %s', (key, step) => expect(stepOfKey(key, 50)).toBe(step));

  it('moves the bottom thumb with Shift, never above the top thumb', () => {
    expect(moveRange({ low: 5, high: 12 }, 10, 50, true)).toEqual({ low: 12, high: 12 });
    expect(moveRange({ low: 5, high: 40 }, 10, 50, true)).toEqual({ low: 15, high: 40 });
    expect(moveRange({ low: 5, high: 40 }, -10, 50, true)).toEqual({ low: 0, high: 40 });
  });

  it('moves the top thumb, both thumbs while they meet', () => {
    expect(moveRange({ low: 3, high: 10 }, 49, 50, false)).toEqual({ low: 3, high: 49 });
    expect(moveRange({ low: 3, high: 10 }, -49, 50, false)).toEqual({ low: 3, high: 3 });
    expect(moveRange({ low: 7, high: 7 }, 10, 50, false)).toEqual({ low: 17, high: 17 });
    expect(moveRange({ low: 7, high: 7 }, -10, 50, false)).toEqual({ low: 0, high: 0 });
  });

  it('clips the top layer by its share and counts wheel travel', () => {
    expect(clipOrderOf({ first: 100, last: 200 }, 35)).toBe(135);
    expect(wheelSteps(0, 20)).toEqual({ steps: 0, rest: 20 });
    expect(wheelSteps(20, 15)).toEqual({ steps: -1, rest: 0 });
    expect(wheelSteps(0, -65)).toEqual({ steps: 2, rest: 0 });
  });
});

describe('passport', () => {
  const meta = {
    estimatedTime: 600,
    filamentType: 'PLA',
    filamentName: 'Acme',
    filamentTotal: 1500,
    filamentWeight: null,
    firstLayerExtrTemp: 210,
    firstLayerBedTemp: 60,
    layerHeight: 0.3,
    firstLayerHeight: null,
    objectHeight: 12,
    nozzleDiameter: 0.6,
    slicer: 'Unknown',
    slicerVersion: '1.0',
  };

  it('falls back to the metadata and hides an unknown slicer', () => {
    const passport = buildPassport(null, meta, 0, 0);
    expect(passport).toMatchObject({ estimatedTime: 600, layerHeight: 0.3, nozzleDiameter: 0.6, slicer: null, slicerVersion: null, layerCount: null });
    expect(passport.filaments).toEqual([{ slot: 0, type: 'PLA', vendor: 'Acme', colour: null, lengthMm: 1500, weightG: null, nozzleTemp: 210, bedTemp: 60 }]);
    expect(buildPassport(null, { ...meta, slicer: 'PrusaSlicer' }, 80, 2)).toMatchObject({ slicer: 'PrusaSlicer', slicerVersion: '1.0', layerCount: 80, toolChanges: 2 });
  });

  it('formats sizes in the interface language', () => {
    const units = { gb: 'GB', mb: 'MB', kb: 'KB' };
    expect(previewSizeText(1.5 * 1024 ** 3, 'ru', { ...units, gb: 'ГБ' })).toBe('1,5 ГБ');
    expect(previewSizeText(1.5 * 1024 ** 3, 'en', units)).toBe('1.5 GB');
    expect(previewSizeText(3 * 1024 ** 2, 'en', units)).toBe('3 MB');
    expect(previewSizeText(2600, 'en', units)).toBe('3 KB');
  });
});
