import { describe, expect, it } from 'vitest';
import { classifyFeature, FEATURE, highestLayer, toToolpathModel } from './model';
import { parseGcode } from './parse';

const lines = (...rows: string[]) => rows.join('\n');
const pointsOf = (text: string) => toToolpathModel(parseGcode(text)).lines;

describe('parseGcode', () => {
  it('takes layers 0…99 from markers, whatever the Z does', () => {
    const rows: string[] = [];
    for (let n = 0; n < 100; n++) rows.push(`;LAYER:${n}`, `G1 X${n} Y1 Z${(n % 3) * 0.2 + 0.2} E${n + 1}`);
    const parsed = parseGcode(lines(...rows));
    const model = toToolpathModel(parsed);
    expect(new Set(model.lines.map((p) => p.layer))).toEqual(new Set(Array.from({ length: 100 }, (_, n) => n)));
    expect(highestLayer(model.lines)).toBe(99);
  });

  it('counts markers written as LAYER_CHANGE, "; layer n" and change_layer', () => {
    const table = [
      [lines(';LAYER_CHANGE', 'G1 X1 Z0.2 E1', ';LAYER_CHANGE', 'G1 X2 Z0.4 E2'), [0, 1]],
      [lines('; layer 4', 'G1 X1 Z0.2 E1', '; LAYER 7', 'G1 X2 Z0.4 E2'), [4, 7]],
      [lines('G1 X0 Z0.2 E0.1 ; CHANGE_LAYER', 'G1 X1 Z0.2 E1', ';change_layer', 'G1 X2 Z0.4 E2'), [0, 1]],
    ] as const;
    for (const [text, layers] of table) expect(pointsOf(text).map((p) => p.layer)).toEqual(layers);
  });

  it('makes automatic layers at every extrusion more than 0.01 mm above the last one', () => {
    const points = pointsOf(lines('G1 Z0.2 F600', 'G1 X10 E1', 'G1 X20 Z0.205 E2', 'G1 Z0.6', 'G1 X30 E3', 'G1 X0 Z0.4 E4'));
    expect(points.map((p) => p.layer)).toEqual([0, 0, 0, 0, 1, 1]);
    expect(parseGcode(lines('G1 Z0.2', 'G1 X10 E1', 'G1 Z0.6', 'G1 X30 E3')).layers).toEqual([0.2, 0.6]);
  });

  it('reads extrusion amounts in relative and absolute mode', () => {
    const relative = pointsOf(lines('G1 E50', 'M83', 'G1 X10 E0.4', 'G1 E-0.8', 'G1 X20 E0'));
    expect(relative.slice(1).map((p) => p.isTravel)).toEqual([false, true, true]);
    const absolute = pointsOf(lines('G1 X1 E5', 'G1 X2 E5', 'G1 X3 E4', 'G1 X4 E6', 'G1 X5'));
    expect(absolute.map((p) => p.isTravel)).toEqual([false, true, true, false, true]);
  });

  it('marks the first outer-wall extrusion after a retraction or lift as the seam start', () => {
    const points = pointsOf(
      lines(';TYPE:External perimeter', 'G1 X1 Y1 Z0.2 E1', 'G1 E0.2', 'G1 X2 E1.5', 'G1 X3 E2', 'G1 Z0.6', 'G1 X4 E3', ';TYPE:Internal infill', 'G1 Z1', 'G1 X5 E4'),
    );
    expect(points.map((p) => p.featureType)).toEqual([
      FEATURE.outerWall,
      FEATURE.outerWall,
      FEATURE.seamStart,
      FEATURE.outerWall,
      FEATURE.outerWall,
      FEATURE.seamStart,
      FEATURE.sparseInfill,
      FEATURE.sparseInfill,
    ]);
  });

  it('ignores lower-case words, codes without a blank, arcs, leading zeros and line numbers', () => {
    const points = pointsOf(lines('g1 X5 E1', 'G1X5 E1', 'G2 X5 Y5 I1 J1 E1', 'G01 X5 E1', 'N10 G1 X5 E1', 'G1 x5 e1', 'G1 X7 E1'));
    expect(points).toHaveLength(2);
    expect(points[0]).toMatchObject({ x: 0, isTravel: true });
    expect(points[1]).toMatchObject({ x: 7, isTravel: false });
  });

  it('reads a word only when all of it is a decimal number', () => {
    const table: [string, number][] = [
      ['X-.5', -0.5],
      ['X+.5', 0.5],
      ['X.5', 0.5],
      ['X5.', 5],
      ['X-5', -5],
      ['X+5', 5],
      ['X0012.250', 12.25],
      ['X0.1234567', 0.1234567],
      ['X12.5;note', 12.5],
      ['X3\tY4', 3],
      ['X9\r', 9],
      ['X1e3', 7],
      ['X1.2.3', 7],
      ['X--5', 7],
      ['X-', 7],
      ['X.', 7],
      ['X5a', 7],
      ['X1:5', 7],
      ['X\t12', 7],
      ['x5', 7],
    ];
    for (const [word, x] of table) expect([word, pointsOf(lines('G1 X7', `G1 ${word} E1`))[1]?.x]).toEqual([word, Math.fround(x)]);
    const widths = pointsOf(lines(';WIDTH:0.4', 'G1 X1 E1', ';WIDTH: .5 ', 'G1 X2 E2', ';WIDTH:0.6 mm', 'G1 X3 E3')).map((p) => p.width);
    expect(widths).toEqual([0.4, 0.5, 0.5].map(Math.fround));
  });

  it('switches tools, keeps positioning modes and resets only the words G92 names', () => {
    const points = pointsOf(lines('G1 X10 Y10 Z1 E5', 'T1', 'G92 E0', 'G1 X11 E1', 'G91', 'G1 X1 Y-1 E2', 'G90', 'G28', 'G1 E3'));
    expect(points.map((p) => p.tool)).toEqual([0, 1, 1, 1]);
    expect(points.map((p) => [p.x, p.y, p.z])).toEqual([
      [10, 10, 1],
      [11, 10, 1],
      [12, 9, 1],
      [0, 0, 0],
    ]);
    expect(points.map((p) => p.isTravel)).toEqual([false, false, false, false]);
  });

  it('takes width, height and feature from comments and feedrates from F', () => {
    const [point] = pointsOf(lines(';TYPE:Support', ';WIDTH:0.45', ';HEIGHT:0.2', ';WIDTH:-1', 'G1 X1 E1 F3000'));
    expect(point).toMatchObject({ featureType: FEATURE.support, feedrate: 3000, tool: 0 });
    expect(point.width).toBeCloseTo(0.45);
    expect(point.height).toBeCloseTo(0.2);
  });

  it('takes layer heights from Z-height comments after a marker', () => {
    const parsed = parseGcode(lines(';LAYER_CHANGE', ';Z_HEIGHT: 0.3', 'G1 X1 Z0.3 E1', ';LAYER_CHANGE', 'G1 X1 Z0.5 E2'));
    expect(parsed.layers.map((v) => Number(v.toFixed(3)))).toEqual([0.3, 0.5]);
  });

  it('gives default bounds without points and real bounds with them', () => {
    expect(parseGcode('; nothing\n').bounds).toEqual({ minX: 0, maxX: 220, minY: 0, maxY: 220, minZ: 0, maxZ: 100 });
    expect(parseGcode(lines('G0 X-5 Y3 Z2', 'G1 X40 Y-8 E1')).bounds).toEqual({ minX: -5, maxX: 40, minY: -8, maxY: 3, minZ: 2, maxZ: 2 });
  });

  it('survives hostile text', () => {
    const hostile = ['', '\n\n\r\n', 'G1 X', 'G1 X1e999 E1', 'G1 X0x10 E1', 'G1 X. E1', ';'.repeat(10000), 'T', 'T999999', 'G92 EEE', 'G1 XNaN EInfinity'];
    for (const text of hostile) expect(() => parseGcode(text)).not.toThrow();
    const parsed = parseGcode(hostile.join('\n'));
    for (let i = 0; i < parsed.count; i++) expect(Number.isFinite(parsed.xs[i])).toBe(true);
  });

  it('grows past its first columns and trims them to the points', () => {
    const parsed = parseGcode(Array.from({ length: 3000 }, (_, i) => `G1 X${i % 200} E${i + 1}`).join('\n'));
    expect(parsed.count).toBe(3000);
    expect(parsed.xs.length).toBe(3000);
    expect(parsed.xs[2999]).toBe(2999 % 200);
  });
});

describe('classifyFeature', () => {
  it.each([
    ['External perimeter', 1],
    ['Outer wall', 1],
    ['Inner wall', 2],
    ['Perimeter', 2],
    ['Top surface', 5],
    ['Bottom surface', 6],
    ['Solid infill', 4],
    ['Bridge infill', 8],
    ['Support material', 7],
    ['Sparse infill', 3],
    ['Gap fill', 3],
    ['Skirt', 9],
    ['Prime tower', 9],
    ['Custom', 0],
  ])('%s → %i', (comment, type) => expect(classifyFeature(comment)).toBe(type));
});
