import { describe, expect, test } from 'vitest';
import { gantryHalfSpan, pickBounds, SHAPES, uniqueEdges, boxTriangles, type Box } from './shapes';
import { gantryTarget, partModelOf, partScale, type PartModel } from './parts';

const cube = (x0: number, x1: number, extra: Partial<Box> = {}): Box => ({ min: [x0, 0, 0], max: [x1, 1, 1], kind: 'body', ...extra });

describe('printer shapes', () => {
  test.each([
    ['one box', [cube(0, 1)], 12],
    // Two boxes side by side share the four edges of their common face.
    ['two boxes sharing a face', [cube(0, 1), cube(1, 2)], 20],
    ['a shared face compared to 5 decimals', [cube(0, 1), cube(1.000001, 2)], 20],
    ['a box without contour', [cube(0, 1), cube(1, 2, { noContour: true })], 12],
    ['the same box twice', [cube(0, 1), cube(0, 1)], 12],
  ])('%s gives its unique edges', (_, boxes, count) => {
    const edges = uniqueEdges(boxes);
    expect(edges).toHaveLength(count);
    for (const edge of edges) expect(edge.riseA === 1).toBe(edge.a[1] === 1);
  });

  test('a hollow box leaves its open face out; rises mark the upper corners', () => {
    const { positions, rises } = boxTriangles([cube(0, 1, { open: 'front' })]);
    expect(positions.length / 9).toBe(10);
    for (let v = 0; v < rises.length; v++) expect(rises[v]).toBe(positions[v * 3 + 1]);
    const zs = [...positions].filter((_, i) => i % 3 === 2);
    // Only the side faces reach the front plane; no triangle lies in it.
    for (let t = 0; t < zs.length; t += 3) expect(zs[t] === 1 && zs[t + 1] === 1 && zs[t + 2] === 1).toBe(false);
  });

  test.each(Object.entries(SHAPES))('%s stays within its stated size and keeps its gantry inside', (_, spec) => {
    const pick = pickBounds(spec);
    expect(pick.max[1]).toBeCloseTo(spec.height + 0.35, 9);
    expect(pick.max[0] - pick.min[0]).toBeCloseTo(spec.width + 0.5, 9);
    expect(pick.max[2] - pick.min[2]).toBeCloseTo(spec.depth + 0.5, 9);
    if (spec.chamber) expect(gantryHalfSpan(spec)).toBeLessThanOrEqual(spec.chamber.max[0] - 0.015);
    else expect(gantryHalfSpan(spec)).toBeCloseTo(0.46 * spec.width, 9);
  });
});

describe('parts on the bed', () => {
  const model = (): PartModel => ({
    positions: new Float32Array([0, 0, 0, 10, 0, 0, 0, 10, 20]),
    normals: new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]),
    moments: new Float32Array([0.1, 0.5, 1]),
    indices: new Uint32Array([0, 1, 2]),
    min: [0, 0, 0],
    max: [10, 10, 20],
    plate: { minX: 0, minY: 0, sizeX: 200, sizeY: 250 },
    heightAt: new Float32Array(256).map((_, i) => (i / 255) * 20),
  });

  test.each([
    ['a sound miniature', (m: PartModel) => m, true],
    ['an index past the vertices', (m: PartModel) => ({ ...m, indices: new Uint32Array([0, 1, 3]) }), false],
    ['a NaN position', (m: PartModel) => ({ ...m, positions: new Float32Array([NaN, 0, 0, 10, 0, 0, 0, 10, 20]) }), false],
    ['short heights', (m: PartModel) => ({ ...m, heightAt: new Float32Array(10) }), false],
    ['an empty plate', (m: PartModel) => ({ ...m, plate: { minX: 0, minY: 0, sizeX: 0, sizeY: 10 } }), false],
    ['plain arrays', (m: PartModel) => ({ ...m, positions: [...m.positions] }), false],
    ['no object', () => 'model', false],
  ])('%s is read as a part model: %s', (_, make, sound) => {
    expect(partModelOf(make(model())) !== null).toBe(sound);
  });

  test('the plate fits the bed and the gantry never comes within 0.02 of the top', () => {
    const open = SHAPES.open;
    expect(partScale(open, model())).toBeCloseTo(Math.min(0.88 / 250, 1 / 20), 12);
    const tall = { ...model(), max: [10, 10, 400] as const, heightAt: new Float32Array(256).fill(400) };
    const scale = partScale(open, tall);
    expect(scale).toBeCloseTo(1 / 400, 12);
    expect(gantryTarget(open, { model: tall, scale }, 1)).toBeCloseTo(open.partTop - 0.02, 12);
    expect(gantryTarget(open, { model: model(), scale: partScale(open, model()) }, 0)).toBeCloseTo(open.bedHeight + 0.13, 12);
    expect(gantryTarget(open, null, 0.5)).toBeCloseTo(open.bedHeight + 0.13 + 0.68 * 0.5, 12);
  });
});
