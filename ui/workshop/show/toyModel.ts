// A toy as a part model: its solids voxelised layer by layer, the surface of
// the smoothed cells with the moment each was laid down, scaled onto a plate.
import { miniatureOf, type Grid, type Miniature } from '../../services/gcode/miniature/build';
import type { Plate } from '../../services/gcode/toolpath/facts';
import type { Solid } from './solids';
import { toySolids, type Toy } from './toys';

const CELLS_PER_SIZE = 40;
const BORDER = 2;
const WIDTH_SHARE = 0.68;
const HEIGHT_SHARE = 0.86;
const FRONT_SHARE = 0.3;

/** Cells of the toy's solids (adding sets, cutting clears), each filled one with its layer's moment. */
export function voxeliseSolids(solids: readonly Solid[]): Grid {
  const min = [Infinity, Infinity, 0];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const solid of solids) {
    if (solid.cut) continue;
    for (let a = 0; a < 3; a++) {
      if (a < 2) min[a] = Math.min(min[a]!, solid.min[a]!);
      max[a] = Math.max(max[a]!, solid.max[a]!);
    }
  }
  const cell = Math.max(max[0]! - min[0]!, max[1]! - min[1]!, max[2]! - min[2]!) / CELLS_PER_SIZE;
  const [nx, ny, nz] = [0, 1, 2].map((a) => Math.ceil((max[a]! - min[a]!) / cell) + 2 * BORDER) as [number, number, number];
  const origin: [number, number, number] = [min[0]! - BORDER * cell, min[1]! - BORDER * cell, min[2]! - BORDER * cell];
  const moments = new Uint8Array(nx * ny * nz);
  for (let z = BORDER; z < nz; z++) {
    const moment = Math.round(Math.min(1, Math.max(0, (z - BORDER) / Math.max(1, nz - 5))) * 254) + 1;
    const pz = origin[2] + (z + 0.5) * cell;
    for (let y = 0; y < ny; y++) {
      const py = origin[1] + (y + 0.5) * cell;
      for (let x = 0; x < nx; x++) {
        const px = origin[0] + (x + 0.5) * cell;
        let filled = false;
        for (const s of solids) {
          if (filled !== Boolean(s.cut)) continue;
          if (px < s.min[0] || px > s.max[0] || py < s.min[1] || py > s.max[1] || pz < s.min[2] || pz > s.max[2]) continue;
          if (s.inside(px, py, pz)) filled = !s.cut;
        }
        if (filled) moments[x + nx * (y + ny * z)] = moment;
      }
    }
  }
  return {
    nx,
    ny,
    nz,
    cell,
    origin,
    min: [min[0]!, min[1]!, min[2]!],
    max: [max[0]!, max[1]!, max[2]!],
    moments,
    interior: new Uint8Array(moments.length),
  };
}

/** The model moved by `shift` and scaled by `factor` about the origin. */
function placed(model: Miniature, factor: number, shift: readonly number[]): Miniature {
  const positions = model.positions.map((v, i) => v * factor + shift[i % 3]!);
  const move = (p: readonly number[]) => p.map((v, a) => v * factor + shift[a]!) as [number, number, number];
  return {
    ...model,
    positions,
    cell: model.cell * factor,
    origin: move(model.origin),
    min: move(model.min),
    max: move(model.max),
    heightAt: model.heightAt.map((h) => h * factor + shift[2]!),
  };
}

export function buildToyModel(toy: Toy, plate: Plate, height: number): Miniature {
  const grid = voxeliseSolids(toySolids(toy));
  const model = miniatureOf(grid, plate);
  const [width, depth, tall] = [0, 1, 2].map((a) => grid.max[a]! - grid.min[a]!) as [number, number, number];
  const size = Math.min(plate.sizeX, plate.sizeY);
  const factor = Math.min((WIDTH_SHARE * size) / Math.max(width, depth), (HEIGHT_SHARE * height) / tall);
  const front = plate.minY + (plate.sizeY - depth * factor) * FRONT_SHARE;
  const shift = [plate.minX + plate.sizeX / 2 - ((grid.min[0] + grid.max[0]) / 2) * factor, front - grid.min[1] * factor, -grid.min[2] * factor];
  return placed(model, factor, shift);
}

const cache = new Map<string, Miniature>();

/** The toy's model for a plate and print height, built once. */
export function toyModel(toy: Toy, plate: Plate, height: number): Miniature {
  const key = `${toy}|${plate.minX}|${plate.minY}|${plate.sizeX}|${plate.sizeY}|${height}`;
  let model = cache.get(key);
  if (!model) {
    model = buildToyModel(toy, plate, height);
    cache.set(key, model);
  }
  return model;
}
