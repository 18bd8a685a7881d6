// The bed mesh as a rotatable 3D surface: vertices on a 300 × 300 square,
// yaw then tilt, perspective, quads sorted far to near, and vertex picking.
import { meshColour } from './bedMesh';

export interface SurfaceView {
  yaw: number;
  tilt: number;
  zScale: number;
  colorFactor: number;
  wireframe: boolean;
  flatPlane: boolean;
}

export const SURFACE_DEFAULTS: SurfaceView = { yaw: 0.78, tilt: 0.75, zScale: 5, colorFactor: 1, wireframe: true, flatPlane: false };
export const SURFACE_HALF = 150;
export const EYE_DISTANCE = 600;
export const DRAG_RAD_PER_PX = 0.008;
export const PICK_RADIUS_PX = 25;
export const VERTEX_VALUES_MAX = 12;
export const MIN_TILT = 0.1;
export const MAX_TILT = Math.PI / 2 - 0.05;

export const clampTilt = (tilt: number): number => Math.min(MAX_TILT, Math.max(MIN_TILT, tilt));

/** Dragging: horizontal pixels turn the yaw, vertical ones the tilt. */
export const dragged = (view: SurfaceView, dx: number, dy: number): SurfaceView => ({
  ...view,
  yaw: view.yaw + dx * DRAG_RAD_PER_PX,
  tilt: clampTilt(view.tilt + dy * DRAG_RAD_PER_PX),
});

export interface Projected {
  x: number;
  y: number;
  /** Larger is farther from the eye. */
  depth: number;
}

/** Projects a surface point (x right, y back, z up) onto the canvas centred at (cx, cy). */
export function projectPoint(x: number, y: number, z: number, view: Pick<SurfaceView, 'yaw' | 'tilt'>, cx: number, cy: number): Projected {
  const turnedX = x * Math.cos(view.yaw) - y * Math.sin(view.yaw);
  const turnedY = x * Math.sin(view.yaw) + y * Math.cos(view.yaw);
  const up = z * Math.cos(view.tilt) + turnedY * Math.sin(view.tilt);
  const depth = turnedY * Math.cos(view.tilt) - z * Math.sin(view.tilt);
  const scale = EYE_DISTANCE + depth > 0 ? EYE_DISTANCE / (EYE_DISTANCE + depth) : 1;
  return { x: cx + turnedX * scale, y: cy - up * scale, depth };
}

/** The grid position of mesh vertex (row, column) on the ±150 square. */
export function vertexPlace(row: number, column: number, rows: number, columns: number): { x: number; y: number } {
  const along = (index: number, count: number) => (count > 1 ? -SURFACE_HALF + (index / (count - 1)) * 2 * SURFACE_HALF : 0);
  return { x: along(column, columns), y: along(row, rows) };
}

export interface SurfaceQuad {
  corners: Projected[];
  fill: string;
  plane: boolean;
  depth: number;
}

/** Every projected vertex of the mesh, by row and column. */
export function projectMesh(mesh: number[][], view: SurfaceView, cx: number, cy: number): Projected[][] {
  const rows = mesh.length;
  return mesh.map((line, row) =>
    line.map((value, column) => {
      const place = vertexPlace(row, column, rows, line.length);
      return projectPoint(place.x, place.y, value * view.zScale * 100, view, cx, cy);
    }),
  );
}

/** The cell quads (and the flat plane's when on), sorted far to near. */
export function surfaceQuads(mesh: number[][], view: SurfaceView, cx: number, cy: number, min: number, max: number): SurfaceQuad[] {
  const points = projectMesh(mesh, view, cx, cy);
  const quads: SurfaceQuad[] = [];
  const rows = mesh.length;
  for (let row = 0; row + 1 < rows; row += 1) {
    const columns = Math.min(mesh[row]!.length, mesh[row + 1]!.length);
    for (let column = 0; column + 1 < columns; column += 1) {
      const corners = [points[row]![column]!, points[row]![column + 1]!, points[row + 1]![column + 1]!, points[row + 1]![column]!];
      const mean = (mesh[row]![column]! + mesh[row]![column + 1]! + mesh[row + 1]![column + 1]! + mesh[row + 1]![column]!) / 4;
      quads.push({
        corners,
        fill: meshColour(mean, min * view.colorFactor, max * view.colorFactor),
        plane: false,
        depth: corners.reduce((sum, corner) => sum + corner.depth, 0) / 4,
      });
      if (view.flatPlane) {
        const flat = [
          [row, column],
          [row, column + 1],
          [row + 1, column + 1],
          [row + 1, column],
        ].map(([r, c]) => {
          const place = vertexPlace(r!, c!, rows, mesh[r!]!.length);
          return projectPoint(place.x, place.y, 0, view, cx, cy);
        });
        quads.push({ corners: flat, fill: 'rgba(255, 255, 255, 0.08)', plane: true, depth: flat.reduce((sum, corner) => sum + corner.depth, 0) / 4 });
      }
    }
  }
  return quads.sort((a, b) => b.depth - a.depth);
}

/** The mesh vertex nearest to the pointer within 25 px, or null. */
export function pickVertex(points: Projected[][], px: number, py: number): { row: number; column: number } | null {
  let best: { row: number; column: number } | null = null;
  let nearest = PICK_RADIUS_PX;
  for (let row = 0; row < points.length; row += 1)
    for (let column = 0; column < points[row]!.length; column += 1) {
      const point = points[row]![column]!;
      const distance = Math.hypot(point.x - px, point.y - py);
      if (distance <= nearest) {
        nearest = distance;
        best = { row, column };
      }
    }
  return best;
}

export const showsVertexValues = (mesh: number[][], valuesOn: boolean): boolean =>
  valuesOn && mesh.length <= VERTEX_VALUES_MAX && mesh.every((row) => row.length <= VERTEX_VALUES_MAX);

/** The legend's 64 colours from the top (max) down. */
export const legendColours = (min: number, max: number, factor: number): string[] =>
  Array.from({ length: 64 }, (_, step) => meshColour(max - ((max - min) * step) / 63, min * factor, max * factor));
