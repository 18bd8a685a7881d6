import { describe, expect, it } from 'vitest';
import { box, cut, sphere } from './solids';
import { buildToyModel, toyModel, voxeliseSolids } from './toyModel';
import { TOY_COLOURS, TOYS } from './toys';

const plate = { minX: 0, minY: 0, sizeX: 256, sizeY: 256 };

describe('toy voxels', () => {
  it('fills from the third layer up with moments 1 (first layer) to 255 (top)', () => {
    const grid = voxeliseSolids([box([0, 0, 0], [40, 20, 10])]);
    expect(grid.cell).toBeCloseTo(1, 9);
    expect([grid.nx, grid.ny, grid.nz]).toEqual([44, 24, 14]);
    const at = (x: number, y: number, z: number) => grid.moments[x + grid.nx * (y + grid.ny * z)];
    expect([at(10, 10, 0), at(10, 10, 1), at(10, 10, 2), at(10, 10, 11), at(10, 10, 12)]).toEqual([0, 0, 1, 255, 0]);
    expect(at(0, 10, 5)).toBe(0);
    expect(at(2, 2, 5)).toBeGreaterThan(1);
  });

  it('lets a later cutting solid clear cells and a later adding one refill them', () => {
    const hollow = voxeliseSolids([box([0, 0, 0], [20, 20, 20]), cut(sphere([10, 10, 10], 6))]);
    const refilled = voxeliseSolids([box([0, 0, 0], [20, 20, 20]), cut(sphere([10, 10, 10], 6)), sphere([10, 10, 10], 2)]);
    const centre = (g: typeof hollow) => {
      const k = Math.floor((10 - g.origin[0]) / g.cell);
      return g.moments[k + g.nx * (k + g.ny * k)];
    };
    expect(centre(hollow)).toBe(0);
    expect(centre(refilled)).toBeGreaterThan(0);
  });
});

describe('toy models', () => {
  it.each(TOYS)('%s is a closed surface standing on the plate, front half, with growing heights', (toy) => {
    const model = buildToyModel(toy, plate, 250);
    expect(TOY_COLOURS[toy]).toBeGreaterThan(0);
    expect(model.indices.length).toBeGreaterThan(600);
    expect(model.positions.length).toBe(model.normals.length);
    expect(model.moments.length * 3).toBe(model.positions.length);
    for (const m of model.moments) expect(m > 0 && m <= 1).toBe(true);
    // A closed surface: every edge is shared by an even number of triangles (two, or four where it pinches).
    const edges = new Map<string, number>();
    for (let t = 0; t < model.indices.length; t += 3)
      for (let k = 0; k < 3; k++) {
        const [a, b] = [model.indices[t + k]!, model.indices[t + ((k + 1) % 3)]!];
        const key = a < b ? `${a},${b}` : `${b},${a}`;
        edges.set(key, (edges.get(key) ?? 0) + 1);
      }
    expect([...edges.values()].every((n) => n % 2 === 0)).toBe(true);
    const zs = model.positions.filter((_, i) => i % 3 === 2);
    const xs = model.positions.filter((_, i) => i % 3 === 0);
    const ys = model.positions.filter((_, i) => i % 3 === 1);
    expect(Math.min(...zs)).toBeGreaterThanOrEqual(-model.cell);
    expect(Math.max(...zs)).toBeLessThanOrEqual(0.86 * 250 + model.cell);
    expect(Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys))).toBeLessThanOrEqual(0.68 * 256 + 2 * model.cell);
    expect(Math.abs((Math.max(...xs) + Math.min(...xs)) / 2 - 128)).toBeLessThan(2 * model.cell);
    expect((Math.max(...ys) + Math.min(...ys)) / 2).toBeLessThan(128);
    for (let m = 1; m < 256; m++) expect(model.heightAt[m]).toBeGreaterThanOrEqual(model.heightAt[m - 1]!);
    expect(Math.abs(model.heightAt[255]! - model.max[2])).toBeLessThan(model.cell);
  });

  it('builds a toy once per plate and height', () => {
    const a = toyModel('duck', plate, 250);
    expect(toyModel('duck', { ...plate }, 250)).toBe(a);
    expect(toyModel('duck', plate, 200)).not.toBe(a);
    expect(toyModel('duck', { ...plate, sizeX: 180, sizeY: 180 }, 250)).not.toBe(a);
  });
});
