import { describe, expect, it } from 'vitest';
import { encodePcode } from '../../../../testing/peers/moonraker/pcode';
import { FEATURE, PointColumns, type PointList } from '../toolpath/model';
import { buildMiniature, buildSurface, heightsByMoment, plateFor, voxelise, type Grid } from './build';
import { answerRequest } from './request';

type Path = { feature: number; travel?: boolean; xy: [number, number][] };

/** Point columns of paths per layer (Z in mm); each path starts with a travel to its first point. */
function toolpath(layers: { z: number; paths: Path[] }[]): PointList {
  const points = new PointColumns();
  points.push(0, 0, 0, 0, FEATURE.other, 0, true, 0, 0, 0);
  layers.forEach(({ z, paths }, layer) => {
    for (const { feature, travel, xy } of paths) {
      points.push(xy[0][0], xy[0][1], z, layer, feature, 0, true, 0, 0, 0);
      for (const [x, y] of xy.slice(1)) points.push(x, y, z, layer, feature, 0, !!travel, 0, 0, 0);
    }
  });
  return points.finish(layers.map((l) => l.z));
}

const rectangle = (x0: number, y0: number, x1: number, y1: number): [number, number][] => [
  [x0, y0],
  [x1, y0],
  [x1, y1],
  [x0, y1],
  [x0, y0],
];
const layersOf = (bottom: number, top: number, step: number) => Array.from({ length: Math.round((top - bottom) / step) + 1 }, (_, n) => bottom + n * step);

/** A box of walls, optionally with sparse infill lines every 4 mm. */
function box(size: number, height: number, infill: boolean): PointList {
  return toolpath(
    layersOf(0.2, height, 0.4).map((z) => ({
      z,
      paths: [
        { feature: FEATURE.outerWall, xy: rectangle(0, 0, size, size) },
        ...(infill
          ? Array.from({ length: Math.floor(size / 4) - 1 }, (_, n) => ({
              feature: FEATURE.sparseInfill,
              xy: [
                [1, 4 * (n + 1)],
                [size - 1, 4 * (n + 1)],
              ] as [number, number][],
            }))
          : []),
      ],
    })),
  );
}

const cellAt = (grid: Grid, x: number, y: number, z: number) => {
  const [i, j, k] = [x, y, z].map((v, a) => 2 + Math.floor((v - grid.min[a]) / grid.cell + 1e-6));
  return grid.moments[i + grid.nx * (j + grid.ny * k)];
};

describe('voxel grid', () => {
  it('takes a cell of 1/72 of the largest span, at least 0.35 mm, with a margin of 2 cells', () => {
    const table = [
      { span: [36, 10], cell: 0.5, size: [77, 25, 25] },
      { span: [10, 10], cell: 0.35, size: [34, 34, 34] },
    ];
    for (const { span, cell, size } of table) {
      const grid = voxelise(toolpath(layersOf(0.2, 10.2, 0.5).map((z) => ({ z, paths: [{ feature: FEATURE.outerWall, xy: rectangle(5, 5, 5 + span[0], 5 + span[1]) }] }))))!;
      expect(grid.cell).toBeCloseTo(cell, 6);
      expect([grid.nx, grid.ny, grid.nz]).toEqual(size);
      expect(grid.origin[0]).toBeCloseTo(5 - 2 * cell, 5);
      expect(grid.origin[2]).toBeCloseTo(0.2 - 2 * cell, 5);
    }
  });

  it('closes pockets that touch infill, and leaves a shell without infill hollow', () => {
    const solid = voxelise(box(20, 6, true))!;
    const vase = voxelise(box(20, 6, false))!;
    // Between two infill lines, and between the wall and the first line.
    for (const [x, y] of [
      [10, 6],
      [10, 2],
      [3, 10],
    ]) {
      expect(cellAt(solid, x, y, 3.4), `${x},${y}`).toBeGreaterThan(0);
      expect(cellAt(vase, x, y, 3.4), `${x},${y}`).toBe(0);
    }
    // Outside stays outside.
    expect(cellAt(solid, -0.6, 10, 3.4)).toBe(0);
  });

  it('keeps the smallest moment a cell gets, and fills a pocket with the smallest interior moment around it', () => {
    const late = {
      feature: FEATURE.outerWall,
      xy: [
        [0, 0],
        [10, 0],
      ] as [number, number][],
    };
    const points = toolpath([
      {
        z: 0.2,
        paths: [
          { feature: FEATURE.outerWall, xy: rectangle(0, 0, 10, 10) },
          {
            feature: FEATURE.solidInfill,
            xy: [
              [1, 5],
              [9, 5],
            ],
          },
          late,
        ],
      },
    ]);
    const grid = voxelise(points)!;
    // The first wall move (point 2 of 15) owns the cell that the last move crosses again.
    expect(cellAt(grid, 5, 0.1, 0.2)).toBe(Math.round((2 / points.count) * 255));
    const infill = cellAt(grid, 5, 5, 0.2);
    expect(cellAt(grid, 5, 2.5, 0.2)).toBe(infill);
    expect(cellAt(grid, 5, 7.5, 0.2)).toBe(infill);
  });

  it('leaves out travel, support, skirt and, in typed files, "other": nothing left gives no miniature', () => {
    const table: Path[][] = [
      [{ feature: FEATURE.outerWall, travel: true, xy: rectangle(0, 0, 10, 10) }],
      [
        { feature: FEATURE.support, xy: rectangle(0, 0, 10, 10) },
        { feature: FEATURE.skirt, xy: rectangle(-5, -5, 15, 15) },
      ],
      [
        { feature: FEATURE.other, xy: rectangle(0, 0, 10, 10) },
        {
          feature: FEATURE.outerWall,
          travel: true,
          xy: [
            [0, 0],
            [1, 1],
          ],
        },
      ],
    ];
    for (const paths of table) expect(buildMiniature(toolpath([{ z: 0.2, paths }]), null)).toBeNull();
    // Untyped files keep their "other" extrusions.
    expect(buildMiniature(toolpath([{ z: 0.2, paths: [{ feature: FEATURE.other, xy: rectangle(0, 0, 10, 10) }] }]), null)).not.toBeNull();
    // Skirt, support and moves to places no number can hold do not widen the bounds.
    const skirted = voxelise(
      toolpath([
        {
          z: 0.2,
          paths: [
            { feature: FEATURE.skirt, xy: rectangle(-20, -20, 40, 40) },
            { feature: FEATURE.outerWall, xy: [...rectangle(0, 0, 10, 10), [Infinity, 5], [5, NaN]] },
          ],
        },
      ]),
    )!;
    expect([...skirted.min, ...skirted.max].map((v) => +v.toFixed(3))).toEqual([0, 0, 0.2, 10, 10, 0.2]);
  });

  it('gives heights by moment that never decrease and end at the top', () => {
    const grid = voxelise(box(20, 6, true))!;
    const heights = heightsByMoment(grid);
    for (let m = 1; m < 256; m++) expect(heights[m]).toBeGreaterThanOrEqual(heights[m - 1]);
    const topLayer = 2 + Math.floor((grid.max[2] - grid.min[2]) / grid.cell);
    expect(heights[255]).toBeCloseTo(grid.origin[2] + (topLayer + 1) * grid.cell, 4);
    expect(heights[0]).toBe(0);
    expect(heights[128]).toBeGreaterThan(2);
    expect(heights[128]).toBeLessThan(5);
  });
});

describe('surface', () => {
  const data = buildMiniature(box(20, 6, true), null)!;

  it('is closed: every edge lies in two triangles, once each way', () => {
    const directed = new Set<string>();
    let repeated = 0;
    for (let t = 0; t < data.indices.length; t += 3)
      for (let e = 0; e < 3; e++) {
        const key = `${data.indices[t + e]}>${data.indices[t + ((e + 1) % 3)]}`;
        if (directed.has(key)) repeated++;
        directed.add(key);
      }
    expect(directed.size).toBeGreaterThan(100);
    expect(repeated).toBe(0);
    const unpaired = [...directed].filter((key) => !directed.has(key.split('>').reverse().join('>')));
    expect(unpaired).toEqual([]);
  });

  it('faces and normals point outwards, and moments stay within 0…1', () => {
    const centre = [10, 10, 3.2];
    const p = (i: number) => [data.positions[3 * i], data.positions[3 * i + 1], data.positions[3 * i + 2]];
    const sub = (a: number[], b: number[]) => a.map((v, k) => v - b[k]);
    const dot = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const inward: number[] = [];
    for (let t = 0; t < data.indices.length; t += 3) {
      const [a, b, c] = [p(data.indices[t]), p(data.indices[t + 1]), p(data.indices[t + 2])];
      const [u, v] = [sub(b, a), sub(c, a)];
      const face = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
      if (dot(face, sub(a, centre)) <= 0) inward.push(t / 3);
    }
    expect(inward).toEqual([]);
    const wrong = [...data.moments.keys()].filter(
      (i) => dot([data.normals[3 * i], data.normals[3 * i + 1], data.normals[3 * i + 2]], sub(p(i), centre)) <= 0 || !(data.moments[i] > 0 && data.moments[i] <= 1),
    );
    expect(wrong).toEqual([]);
    // The bottom is laid down first, the top last.
    const lowest = data.moments.reduce((best, _m, i) => (p(i)[2] < p(best)[2] ? i : best), 0);
    const highest = data.moments.reduce((best, _m, i) => (p(i)[2] > p(best)[2] ? i : best), 0);
    expect(data.moments[lowest]).toBeLessThan(0.1);
    expect(data.moments[highest]).toBeGreaterThan(0.85);
  });

  it('gives every column its highest filled layer as a share of the grid height', () => {
    const grid = voxelise(box(20, 6, false))!;
    const surface = buildSurface(grid);
    expect(surface.indices.length % 6).toBe(0);
    const column = (x: number, y: number) => data.columns[Math.floor((x - data.origin[0]) / data.cell) + data.nx * Math.floor((y - data.origin[1]) / data.cell)];
    const top = 2 + Math.floor((data.max[2] - data.min[2]) / data.cell);
    expect(column(10, 10)).toBe(Math.round(((top + 1) / data.nz) * 255));
    expect(column(-0.6, 10)).toBe(0);
  });
});

describe('plate', () => {
  const plate = { minX: 0, minY: 0, sizeX: 220, sizeY: 220 };
  it('keeps a plate the part stays within 6 mm of, else grows it with 10 mm to spare', () => {
    const table = [
      { given: plate, min: [-5, 10], max: [225, 100], plate },
      { given: plate, min: [10, 10], max: [230, 100], plate: { minX: 0, minY: 0, sizeX: 240, sizeY: 220 } },
      { given: null, min: [-20, 50], max: [100, 100], plate: { minX: -30, minY: 0, sizeX: 430, sizeY: 400 } },
      { given: null, min: [20, 20], max: [200, 200], plate: { minX: 0, minY: 0, sizeX: 400, sizeY: 400 } },
    ];
    for (const row of table) expect(plateFor(row.given, row.min, row.max)).toEqual(row.plate);
  });
});

describe('worker request', () => {
  it('reads G-code with the plate of its header, and a .pcode preview, transferring the buffers', () => {
    const rows = ['; printable_area = 0x0,180x0,180x180,0x180', 'G90', 'M82', 'G1 Z0.2 F600'];
    for (let n = 0; n < 10; n++)
      rows.push(`G1 Z${(0.2 + n * 0.2).toFixed(1)}`, 'G1 X10 Y10', `G1 X30 Y10 E${4 * n + 1}`, `G1 X30 Y30 E${4 * n + 2}`, `G1 X10 Y30 E${4 * n + 3}`, `G1 X10 Y10 E${4 * n + 4}`);
    const bytes = new TextEncoder().encode(rows.join('\n')).buffer;
    const gcode = answerRequest({ id: 7, source: { kind: 'gcode', bytes }, plate: null });
    expect(gcode.reply.id).toBe(7);
    expect(gcode.reply.data!.plate).toEqual({ minX: 0, minY: 0, sizeX: 180, sizeY: 180 });
    expect(gcode.transfer).toContain(gcode.reply.data!.positions.buffer);
    expect(gcode.transfer).toContain(gcode.reply.data!.columns.buffer);

    const pcode = encodePcode({
      layers: [0, 1, 2].map((n) => ({
        id: n,
        zUm: 200 * (n + 1),
        ops: [
          { feature: 1 },
          { travel: [0, 0] },
          {
            extrude: [
              [1000, 0],
              [0, 1000],
              [-1000, 0],
              [0, -1000],
            ],
          },
        ],
      })),
    });
    const given = { minX: 0, minY: 0, sizeX: 50, sizeY: 50 };
    const preview = answerRequest({ id: 8, source: { kind: 'pcode', bytes: pcode.slice().buffer }, plate: given });
    expect(preview.reply.data!.plate).toEqual(given);
    expect(preview.reply.data!.max[0]).toBeCloseTo(10);
  });

  it('keeps the numbers of a hostile file out of the grid', () => {
    const text = ['G1 X1 Y1 Z0.2 E1', `G1 X${'9'.repeat(400)} Y1 E2`, 'G1 X5 Y5 E3', 'G1 X1 Y5 E4'].join('\n');
    const { reply } = answerRequest({ id: 3, source: { kind: 'gcode', bytes: new TextEncoder().encode(text).buffer }, plate: null });
    expect([...reply.data!.min, ...reply.data!.max]).toEqual([1, 5, 0.2, 5, 5, 0.2].map((v) => expect.closeTo(v, 5)));
    expect(reply.data!.positions.every(Number.isFinite)).toBe(true);
  });

  it('answers a broken file with the error text and no data', () => {
    const { reply, transfer } = answerRequest({ id: 9, source: { kind: 'pcode', bytes: new Uint8Array([1, 2, 3]).buffer }, plate: null });
    expect(reply).toEqual({ id: 9, data: null, error: 'truncated .pcode data' });
    expect(transfer).toEqual([]);
  });
});
