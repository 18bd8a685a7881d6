// Toolpath points to a bed miniature: a coarse voxel grid whose cells keep the
// moment of the print that first reaches them, pockets closed per layer, a
// smoothed surface with per-vertex normal and moment, the column heights and
// the plate to stand on. Works on the point columns only.
import { FEATURE, type PointList } from '../toolpath/model';
import type { Plate } from '../toolpath/facts';

/** The voxel grid's size and place, and the part's bounds (mm). */
export interface GridFrame {
  nx: number;
  ny: number;
  nz: number;
  cell: number;
  origin: [number, number, number];
  min: [number, number, number];
  max: [number, number, number];
}

export interface Miniature extends Surface, GridFrame {
  columns: Uint8Array;
  heightAt: Float32Array;
  plate: Plate;
}

const MIN_CELL = 0.35;
const CELLS_PER_SPAN = 72;
const MARGIN = 2;
const ISO = 0.34;
const DEFAULT_PLATE: Plate = { minX: 0, minY: 0, sizeX: 400, sizeY: 400 };
const PLATE_SLACK = 6;
const PLATE_GROWTH = 10;
const INTERIOR = new Set<number>([FEATURE.sparseInfill, FEATURE.solidInfill, FEATURE.topSurface, FEATURE.bottomSurface, FEATURE.bridge]);

/** The moves that make the part: extrusions that are not support, skirt or brim ("other" too in typed files). */
function includedMoves(points: PointList): (i: number) => boolean {
  let typed = false;
  for (let i = 0; i < points.count && !typed; i++) typed = points.featureType[i] !== FEATURE.other;
  const finite = (i: number) => Number.isFinite(points.xs[i]) && Number.isFinite(points.ys[i]) && Number.isFinite(points.zs[i]);
  return (i) => {
    if (i < 1 || points.isTravel[i] || !finite(i) || !finite(i - 1)) return false;
    const feature = points.featureType[i];
    return feature !== FEATURE.support && feature !== FEATURE.skirt && !(typed && feature === FEATURE.other);
  };
}

export interface Grid extends GridFrame {
  /** Moment 1-255 per cell, 0 when empty; index x + nx × (y + ny × z). */
  moments: Uint8Array;
  interior: Uint8Array;
}

/** The voxel grid of the included moves, or null when there is none. */
export function voxelise(points: PointList): Grid | null {
  const included = includedMoves(points);
  const min: [number, number, number] = [Infinity, Infinity, Infinity];
  const max: [number, number, number] = [-Infinity, -Infinity, -Infinity];
  for (let i = 1; i < points.count; i++) {
    if (!included(i)) continue;
    for (const j of [i - 1, i]) {
      min[0] = Math.min(min[0], points.xs[j]);
      max[0] = Math.max(max[0], points.xs[j]);
      min[1] = Math.min(min[1], points.ys[j]);
      max[1] = Math.max(max[1], points.ys[j]);
    }
    min[2] = Math.min(min[2], points.zs[i]);
    max[2] = Math.max(max[2], points.zs[i]);
  }
  if (min[0] === Infinity) return null;
  const cell = Math.max(Math.max(max[0] - min[0], max[1] - min[1], max[2] - min[2]) / CELLS_PER_SPAN, MIN_CELL);
  const [nx, ny, nz] = [0, 1, 2].map((a) => Math.ceil((max[a] - min[a]) / cell) + 1 + 2 * MARGIN);
  const origin: [number, number, number] = [min[0] - MARGIN * cell, min[1] - MARGIN * cell, min[2] - MARGIN * cell];
  const moments = new Uint8Array(nx * ny * nz);
  const interior = new Uint8Array(nx * ny * nz);

  for (let i = 1; i < points.count; i++) {
    if (!included(i)) continue;
    const moment = Math.max(1, Math.round((i / points.count) * 255));
    // Measured from the bounds, not the origin, so the bounds' own cells never round into the margin.
    const kz = MARGIN + Math.floor((points.zs[i] - min[2]) / cell);
    if (kz < 0 || kz >= nz) continue;
    const x0 = MARGIN + (points.xs[i - 1] - min[0]) / cell;
    const y0 = MARGIN + (points.ys[i - 1] - min[1]) / cell;
    const dx = (points.xs[i] - points.xs[i - 1]) / cell;
    const dy = (points.ys[i] - points.ys[i - 1]) / cell;
    const steps = Math.max(1, Math.ceil(2 * Math.hypot(dx, dy)));
    const inner = INTERIOR.has(points.featureType[i]);
    for (let s = 0; s <= steps; s++) {
      const cx = Math.floor(x0 + (dx * s) / steps);
      const cy = Math.floor(y0 + (dy * s) / steps);
      if (cx < 0 || cy < 0 || cx >= nx || cy >= ny) continue;
      const at = cx + nx * (cy + ny * kz);
      if (moments[at] === 0 || moment < moments[at]) moments[at] = moment;
      if (inner) interior[at] = 1;
    }
  }
  const grid = { nx, ny, nz, cell, origin, min, max, moments, interior };
  closePockets(grid);
  return grid;
}

/** Per layer: empty regions cut off from the outside that touch an interior cell are filled. */
function closePockets({ nx, ny, nz, moments, interior }: Grid): void {
  const plane = nx * ny;
  const region = new Int32Array(plane);
  const stack: number[] = [];
  for (let z = 0; z < nz; z++) {
    const base = z * plane;
    region.fill(-1);
    let touched = 256;
    const step = (next: number, label: number) => {
      if (moments[base + next] !== 0) {
        if (label > 0 && interior[base + next]) touched = Math.min(touched, moments[base + next]);
      } else if (region[next] === -1) {
        region[next] = label;
        stack.push(next);
      }
    };
    const flood = (seed: number, label: number, visit: (at: number) => void) => {
      region[seed] = label;
      stack.push(seed);
      while (stack.length) {
        const at = stack.pop()!;
        visit(at);
        const x = at % nx;
        if (x > 0) step(at - 1, label);
        if (x < nx - 1) step(at + 1, label);
        if (at >= nx) step(at - nx, label);
        if (at + nx < plane) step(at + nx, label);
      }
    };
    flood(0, 0, () => undefined);
    for (let seed = 0; seed < plane; seed++) {
      if (region[seed] !== -1 || moments[base + seed] !== 0) continue;
      touched = 256;
      const members: number[] = [];
      flood(seed, 1, (at) => members.push(at));
      if (touched < 256) for (const at of members) moments[base + at] = touched;
    }
  }
}

/** The highest Z (mm) that the moments up to each value reach; never decreasing. */
export function heightsByMoment({ nx, ny, nz, cell, origin, moments }: Grid): Float32Array {
  const heightAt = new Float32Array(256);
  for (let z = 0; z < nz; z++) {
    const top = origin[2] + (z + 1) * cell;
    for (let at = z * nx * ny, end = at + nx * ny; at < end; at++) if (moments[at] && top > heightAt[moments[at]]) heightAt[moments[at]] = top;
  }
  for (let m = 1; m < 256; m++) heightAt[m] = Math.max(heightAt[m], heightAt[m - 1]);
  return heightAt;
}

/** Highest filled layer of every X, Y column as a share of nz, 0-255 (0 = empty). */
export function columnHeights({ nx, ny, nz, moments }: Grid): Uint8Array {
  const columns = new Uint8Array(nx * ny);
  for (let z = 0; z < nz; z++) {
    const share = Math.round(((z + 1) / nz) * 255);
    for (let at = 0; at < nx * ny; at++) if (moments[at + z * nx * ny]) columns[at] = share;
  }
  return columns;
}

function smoothedOccupancy({ nx, ny, nz, moments }: Grid): Float32Array {
  let field = new Float32Array(moments.length);
  for (let at = 0; at < moments.length; at++) field[at] = moments[at] ? 1 : 0;
  for (const stride of [1, nx, nx * ny]) {
    const size = stride === 1 ? nx : stride === nx ? ny : nz;
    const next = new Float32Array(field.length);
    for (let at = 0; at < field.length; at++) {
      const k = Math.floor(at / stride) % size;
      const before = k > 0 ? field[at - stride] : 0;
      const after = k < size - 1 ? field[at + stride] : 0;
      next[at] = (before + 2 * field[at] + after) / 4;
    }
    field = next;
  }
  return field;
}

export interface Surface {
  positions: Float32Array;
  normals: Float32Array;
  moments: Float32Array;
  indices: Uint32Array;
}

const CORNERS = [0, 1, 2, 3, 4, 5, 6, 7].map((c) => [c & 1, (c >> 1) & 1, (c >> 2) & 1] as const);
const EDGES = CORNERS.flatMap((a, i) => CORNERS.flatMap((b, j) => (j > i && Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) === 1 ? [[i, j] as const] : [])));

/** One vertex per grid cube crossing the level, one quad per crossing inner grid edge. */
export function buildSurface(grid: Grid): Surface {
  const { nx, ny, nz, cell, origin, moments } = grid;
  const field = smoothedOccupancy(grid);
  const index = (x: number, y: number, z: number) => x + nx * (y + ny * z);
  const [cx, cy, cz] = [nx - 1, ny - 1, nz - 1];
  const vertexOf = new Int32Array(cx * cy * cz).fill(-1);
  const positions: number[] = [];
  const normals: number[] = [];
  const vertexMoments: number[] = [];
  const corner = new Float32Array(8);

  for (let z = 0; z < cz; z++)
    for (let y = 0; y < cy; y++)
      for (let x = 0; x < cx; x++) {
        let inside = 0;
        for (let c = 0; c < 8; c++) {
          corner[c] = field[index(x + CORNERS[c][0], y + CORNERS[c][1], z + CORNERS[c][2])];
          if (corner[c] > ISO) inside++;
        }
        if (inside === 0 || inside === 8) continue;
        const sum = [0, 0, 0];
        let crossings = 0;
        for (const [a, b] of EDGES) {
          if (corner[a] > ISO === corner[b] > ISO) continue;
          const t = (ISO - corner[a]) / (corner[b] - corner[a]);
          for (let k = 0; k < 3; k++) sum[k] += CORNERS[a][k] + t * (CORNERS[b][k] - CORNERS[a][k]);
          crossings++;
        }
        vertexOf[x + cx * (y + cy * z)] = positions.length / 3;
        const cube = [x, y, z];
        for (let k = 0; k < 3; k++) positions.push(origin[k] + (cube[k] + sum[k] / crossings + 0.5) * cell);
        const gradient = [0, 0, 0];
        for (let c = 0; c < 8; c++) for (let k = 0; k < 3; k++) gradient[k] += (CORNERS[c][k] ? 1 : -1) * corner[c];
        const length = Math.hypot(...gradient) || 1;
        normals.push(-gradient[0] / length, -gradient[1] / length, -gradient[2] / length);
        let smallest = 256;
        for (let k = Math.max(0, z - 1); k <= Math.min(nz - 1, z + 2); k++)
          for (let j = Math.max(0, y - 1); j <= Math.min(ny - 1, y + 2); j++)
            for (let i = Math.max(0, x - 1); i <= Math.min(nx - 1, x + 2); i++) {
              const m = moments[index(i, j, k)];
              if (m && m < smallest) smallest = m;
            }
        vertexMoments.push(smallest < 256 ? smallest / 255 : 1);
      }

  const indices: number[] = [];
  const sizes = [nx, ny, nz];
  const strides = [1, nx, nx * ny];
  for (let axis = 0; axis < 3; axis++) {
    const u = (axis + 1) % 3;
    const v = (axis + 2) % 3;
    const p = [0, 0, 0];
    for (p[2] = 0; p[2] < nz; p[2]++)
      for (p[1] = 0; p[1] < ny; p[1]++)
        for (p[0] = 0; p[0] < nx; p[0]++) {
          if (p[axis] >= sizes[axis] - 1 || p[u] < 1 || p[v] < 1 || p[u] >= sizes[u] - 1 || p[v] >= sizes[v] - 1) continue;
          const at = index(p[0], p[1], p[2]);
          const here = field[at] > ISO;
          if (here === field[at + strides[axis]] > ISO) continue;
          const cubeAt = (du: number, dv: number) => {
            const c = [p[0], p[1], p[2]];
            c[u] += du;
            c[v] += dv;
            return vertexOf[c[0] + cx * (c[1] + cy * c[2])];
          };
          // Counter-clockwise in (u, v) faces +axis: the way out when the inside is behind.
          const quad = [cubeAt(-1, -1), cubeAt(0, -1), cubeAt(0, 0), cubeAt(-1, 0)];
          if (!here) quad.reverse();
          indices.push(quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]);
        }
  }
  return { positions: new Float32Array(positions), normals: new Float32Array(normals), moments: new Float32Array(vertexMoments), indices: new Uint32Array(indices) };
}

/** The given plate (or 400 × 400 mm at the origin) when the part stays within 6 mm of it, else grown around the part. */
export function plateFor(given: Plate | null, min: readonly number[], max: readonly number[]): Plate {
  const plate = given ?? DEFAULT_PLATE;
  const [px0, py0, px1, py1] = [plate.minX, plate.minY, plate.minX + plate.sizeX, plate.minY + plate.sizeY];
  if (min[0] >= px0 - PLATE_SLACK && min[1] >= py0 - PLATE_SLACK && max[0] <= px1 + PLATE_SLACK && max[1] <= py1 + PLATE_SLACK) return plate;
  const [x0, y0] = [Math.min(px0, min[0] - PLATE_GROWTH), Math.min(py0, min[1] - PLATE_GROWTH)];
  const [x1, y1] = [Math.max(px1, max[0] + PLATE_GROWTH), Math.max(py1, max[1] + PLATE_GROWTH)];
  return { minX: x0, minY: y0, sizeX: x1 - x0, sizeY: y1 - y0 };
}

/** The miniature of a filled voxel grid standing on a plate. */
export function miniatureOf(grid: Grid, plate: Plate): Miniature {
  return {
    ...buildSurface(grid),
    columns: columnHeights(grid),
    nx: grid.nx,
    ny: grid.ny,
    nz: grid.nz,
    cell: grid.cell,
    origin: grid.origin,
    min: grid.min,
    max: grid.max,
    heightAt: heightsByMoment(grid),
    plate,
  };
}

export function buildMiniature(points: PointList, plate: Plate | null): Miniature | null {
  const grid = voxelise(points);
  if (!grid) return null;
  return miniatureOf(grid, plateFor(plate, grid.min, grid.max));
}

/** The buffers a miniature hands over without copying. */
export const miniatureBuffers = (m: Miniature): ArrayBuffer[] => [m.positions, m.normals, m.moments, m.indices, m.columns, m.heightAt].map((array) => array.buffer as ArrayBuffer);
