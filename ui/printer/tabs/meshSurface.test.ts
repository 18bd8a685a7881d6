import { describe, expect, it } from 'vitest';
import { meshColour } from './bedMesh';
import { clampTilt, dragged, legendColours, MAX_TILT, pickVertex, projectMesh, projectPoint, showsVertexValues, SURFACE_DEFAULTS, surfaceQuads, vertexPlace } from './meshSurface';

const flat = (rows: number, columns: number, value = 0) => Array.from({ length: rows }, () => Array<number>(columns).fill(value));

describe('mesh surface', () => {
  it('places vertices on the ±150 square', () => {
    expect(vertexPlace(0, 0, 5, 7)).toEqual({ x: -150, y: -150 });
    expect(vertexPlace(4, 6, 5, 7)).toEqual({ x: 150, y: 150 });
    expect(vertexPlace(2, 3, 5, 7)).toEqual({ x: 0, y: 0 });
  });

  it('projects with perspective: near points spread, the eye plane is not scaled', () => {
    const topDown = { yaw: 0, tilt: Math.PI / 2 };
    // Seen from above, a raised point is nearer and lands farther from the centre.
    const low = projectPoint(100, 0, 0, topDown, 0, 0);
    const high = projectPoint(100, 0, 300, topDown, 0, 0);
    expect(low.x).toBeCloseTo(100);
    expect(high.x).toBeGreaterThan(low.x);
    expect(high.depth).toBeLessThan(low.depth);
    // A point at or beyond the eye keeps its size.
    expect(projectPoint(100, 0, 700, topDown, 0, 0).x).toBeCloseTo(100);
    // Yaw a quarter turn moves +x onto the depth axis.
    expect(projectPoint(100, 0, 0, { yaw: Math.PI / 2, tilt: 0.0001 }, 0, 0).x).toBeCloseTo(0);
  });

  it('turns by dragging and keeps the tilt in range', () => {
    const turned = dragged(SURFACE_DEFAULTS, 100, 0);
    expect(turned.yaw).toBeCloseTo(0.78 + 0.8);
    expect(dragged(SURFACE_DEFAULTS, 0, 10_000).tilt).toBe(MAX_TILT);
    expect(dragged(SURFACE_DEFAULTS, 0, -10_000).tilt).toBe(0.1);
    expect(clampTilt(0.75)).toBe(0.75);
  });

  it('colours each cell by its mean on the stretched scale and sorts far to near', () => {
    const mesh = [
      [0, 0.1],
      [0.2, 0.3],
    ];
    const quads = surfaceQuads(mesh, { ...SURFACE_DEFAULTS, colorFactor: 2 }, 200, 200, 0, 0.3);
    expect(quads).toHaveLength(1);
    expect(quads[0]!.fill).toBe(meshColour(0.15, 0, 0.6));
    const withPlane = surfaceQuads(flat(3, 3, 0.05), { ...SURFACE_DEFAULTS, flatPlane: true }, 200, 200, 0, 0.1);
    expect(withPlane.filter((quad) => quad.plane)).toHaveLength(4);
    expect(withPlane.map((quad) => quad.depth)).toEqual([...withPlane.map((quad) => quad.depth)].sort((a, b) => b - a));
  });

  it('picks the nearest vertex within 25 px', () => {
    const points = projectMesh(flat(3, 3), SURFACE_DEFAULTS, 200, 200);
    const target = points[2]![1]!;
    expect(pickVertex(points, target.x + 5, target.y - 5)).toEqual({ row: 2, column: 1 });
    expect(pickVertex(points, -500, -500)).toBeNull();
  });

  it.each([
    [12, true, true],
    [15, true, false],
    [5, false, false],
  ])('a %i × %i mesh with values %s shows vertex values: %s', (size, valuesOn, shown) => expect(showsVertexValues(flat(size, size), valuesOn)).toBe(shown));

  it('runs the legend from max to min in 64 steps', () => {
    const colours = legendColours(-0.1, 0.2, 1);
    expect(colours).toHaveLength(64);
    expect(colours[0]).toBe(meshColour(0.2, -0.1, 0.2));
    expect(colours[63]).toBe(meshColour(-0.1, -0.1, 0.2));
  });
});
