// The layer view and the toolpath views read one parse: the same layers, layer
// heights and extrusions, whatever the file's extrusion mode, arcs, firmware
// retraction or layer comments.
import { describe, expect, it } from 'vitest';
import { highestLayer, toToolpathModel } from '../services/gcode/toolpath/model';
import { parseGcode } from '../services/gcode/toolpath/parse';
import { parseGcodeLayers, type LayerData } from './layers';

interface Sample {
  name: string;
  lines: string[];
  heights: number[];
  /** Extruding moves per layer, the first layer first. */
  extrusions: number[];
}

const SAMPLES: Sample[] = [
  {
    name: 'absolute E reset by G92 at every layer, no layer comments',
    lines: [
      'G90',
      'M82',
      'G28',
      'G1 Z0.2 F600',
      'G1 X10 Y10 F3000',
      'G1 X50 Y10 E2',
      'G1 X50 Y50 E4',
      'G92 E0',
      'G1 Z0.4',
      'G1 X10 Y50 E1.5',
      'G1 X10 Y10 E3',
      'G92 E0',
      'G1 Z0.6',
      'G1 X50 Y10 E1',
    ],
    heights: [0.2, 0.4, 0.6],
    extrusions: [2, 2, 1],
  },
  {
    name: 'relative E with retractions and Z hops',
    lines: [
      'G90',
      'M83',
      'G1 Z0.2',
      'G1 X10 Y10 E0.5',
      'G1 X20 Y10 E0.5',
      'G1 E-0.8',
      'G1 Z0.6',
      'G0 X40 Y40',
      'G1 Z0.2',
      'G1 E0.8',
      'G1 X50 Y40 E0.5',
      'G1 Z0.4',
      'G1 X60 Y40 E0.5',
    ],
    heights: [0.2, 0.4],
    extrusions: [4, 1],
  },
  {
    name: 'relative positioning and relative E',
    lines: ['G91', 'M83', 'G1 Z0.25', 'G1 X10 E0.5', 'G1 Y10 E0.5', 'G1 Z0.25', 'G1 X-10 E0.5', 'G90'],
    heights: [0.25, 0.5],
    extrusions: [2, 1],
  },
  {
    name: 'arcs',
    lines: ['G90', 'M83', 'G1 Z0.3', 'G1 X10 Y10 E0.4', 'G2 X20 Y20 I5 J5 E0.6', 'G3 X10 Y10 I-5 J-5 E0.6', 'G1 X10 Y20 E0.4', 'G1 Z0.6', 'G1 X20 Y20 E0.4'],
    heights: [0.3, 0.6],
    extrusions: [2, 1],
  },
  {
    name: 'firmware retraction',
    lines: ['G90', 'M83', 'G1 Z0.2', 'G1 X10 Y10 E1', 'G10', 'G0 X30 Y30', 'G11', 'G1 X40 Y30 E1', 'G1 Z0.4', 'G10', 'G11', 'G1 X50 Y30 E1'],
    heights: [0.2, 0.4],
    extrusions: [2, 1],
  },
  {
    name: 'layer comments',
    lines: [
      'M83',
      ';LAYER_CHANGE',
      ';Z:0.2',
      'G1 Z0.2',
      'G1 X10 Y10 E1',
      ';LAYER_CHANGE',
      ';Z:0.4',
      'G1 Z0.4 F600',
      'G1 X20 Y10 E1',
      'G1 X20 Y20 E1',
      ';LAYER_CHANGE',
      'G1 X30 Y20 E1 ; same height, a new layer all the same',
    ],
    heights: [0.2, 0.4],
    extrusions: [1, 2, 1],
  },
  {
    name: 'no moves',
    lines: ['; nothing', 'M104 S200'],
    heights: [],
    extrusions: [],
  },
];

function extrusionsOfView(view: LayerData): number[] {
  const counts = new Array<number>(view.highestLayer).fill(0);
  for (let i = 0; i < view.count; i++) if (!view.isTravel[i]) counts[view.layer[i]! - 1]! += 1;
  return counts;
}

describe('the layer view and the toolpath views', () => {
  it.each(SAMPLES)('read the same layers, heights and extrusion: $name', ({ lines, heights, extrusions }) => {
    const text = lines.join('\r\n');
    const model = toToolpathModel(parseGcode(text));
    const view = parseGcodeLayers(text);

    expect(model.layers).toEqual(heights);
    const modelExtrusions = new Array<number>(model.lines.length ? highestLayer(model.lines) + 1 : 0).fill(0);
    for (const point of model.lines) if (!point.isTravel) modelExtrusions[point.layer]! += 1;
    expect(modelExtrusions).toEqual(extrusions);

    expect(view.highestLayer).toBe(extrusions.length);
    expect(extrusionsOfView(view)).toEqual(extrusions);
    expect(view.count).toBe(model.lines.length);
    for (let i = 0; i < view.count; i++) {
      const point = model.lines[i]!;
      expect([view.xs[i], view.ys[i], view.layer[i], view.isTravel[i] === 1]).toEqual([point.x, point.y, point.layer + 1, point.isTravel]);
    }
    const { minX, maxX, minY, maxY } = model.bounds;
    expect(view.bounds).toEqual({ minX, maxX, minY, maxY });
  });

  it('gives the default bounds without moves', () => expect(parseGcodeLayers('M104 S200').bounds).toEqual({ minX: 0, maxX: 220, minY: 0, maxY: 220 }));
});
