// Solid primitives in millimetres (z up) that the toys are made of: each knows
// its bounds and whether a point lies inside. Cutting solids clear what the
// earlier ones filled.

export type V3 = readonly [number, number, number];

export interface Solid {
  min: V3;
  max: V3;
  inside: (x: number, y: number, z: number) => boolean;
  cut?: boolean;
}

export const cut = (solid: Solid): Solid => ({ ...solid, cut: true });

export function ellipsoid(c: V3, r: V3): Solid {
  return {
    min: [c[0] - r[0], c[1] - r[1], c[2] - r[2]],
    max: [c[0] + r[0], c[1] + r[1], c[2] + r[2]],
    inside: (x, y, z) => ((x - c[0]) / r[0]) ** 2 + ((y - c[1]) / r[1]) ** 2 + ((z - c[2]) / r[2]) ** 2 <= 1,
  };
}

export const sphere = (c: V3, r: number) => ellipsoid(c, [r, r, r]);

export function box(min: V3, max: V3): Solid {
  return {
    min,
    max,
    inside: (x, y, z) => x >= min[0] && x <= max[0] && y >= min[1] && y <= max[1] && z >= min[2] && z <= max[2],
  };
}

/** An upright frustum around (x, y) from z0 (radius r0) to z1 (radius r1); a cone when r1 is 0. */
export function frustum(x0: number, y0: number, z0: number, z1: number, r0: number, r1: number): Solid {
  const r = Math.max(r0, r1);
  return {
    min: [x0 - r, y0 - r, z0],
    max: [x0 + r, y0 + r, z1],
    inside: (x, y, z) => {
      if (z < z0 || z > z1) return false;
      const radius = r0 + ((r1 - r0) * (z - z0)) / (z1 - z0);
      return (x - x0) ** 2 + (y - y0) ** 2 <= radius * radius;
    },
  };
}

/** A tube with round ends between two points, its radius running from ra to rb. */
export function tube(a: V3, b: V3, ra: number, rb = ra): Solid {
  const d = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const length2 = d[0] ** 2 + d[1] ** 2 + d[2] ** 2 || 1;
  const r = Math.max(ra, rb);
  return {
    min: [Math.min(a[0], b[0]) - r, Math.min(a[1], b[1]) - r, Math.min(a[2], b[2]) - r],
    max: [Math.max(a[0], b[0]) + r, Math.max(a[1], b[1]) + r, Math.max(a[2], b[2]) + r],
    inside: (x, y, z) => {
      const t = Math.min(1, Math.max(0, ((x - a[0]) * d[0] + (y - a[1]) * d[1] + (z - a[2]) * d[2]) / length2));
      const radius = ra + (rb - ra) * t;
      return (x - a[0] - t * d[0]) ** 2 + (y - a[1] - t * d[1]) ** 2 + (z - a[2] - t * d[2]) ** 2 <= radius * radius;
    },
  };
}

/** Tubes through a list of points, the radius given at each point. */
export function chain(points: readonly V3[], radii: readonly number[]): Solid[] {
  return points.slice(1).map((p, i) => tube(points[i]!, p, radii[i]!, radii[i + 1]!));
}

/** A body of revolution around the vertical through (x0, y0); radiusAt(share of height, angle). */
export function revolution(x0: number, y0: number, z0: number, z1: number, reach: number, radiusAt: (t: number, angle: number) => number): Solid {
  return {
    min: [x0 - reach, y0 - reach, z0],
    max: [x0 + reach, y0 + reach, z1],
    inside: (x, y, z) => {
      if (z < z0 || z > z1) return false;
      const radius = radiusAt((z - z0) / (z1 - z0), Math.atan2(y - y0, x - x0));
      return Math.hypot(x - x0, y - y0) <= radius;
    },
  };
}

/** A flat shape in the x–z plane, extruded across y; halfDepth(x, z) ≤ 0 means outside. */
export function slab(min: V3, max: V3, y0: number, halfDepth: (x: number, z: number) => number): Solid {
  return {
    min,
    max,
    inside: (x, y, z) => {
      if (x < min[0] || x > max[0] || z < min[2] || z > max[2]) return false;
      const half = halfDepth(x, z);
      return half > 0 && Math.abs(y - y0) <= half;
    },
  };
}

/** Is (x, z) inside a five-pointed star of outer radius r around (cx, cz)? */
export function inStar(x: number, z: number, cx: number, cz: number, r: number): boolean {
  const inner = r * 0.45;
  const angle = Math.atan2(x - cx, z - cz);
  const sector = (2 * Math.PI) / 5;
  const a = Math.abs((((angle % sector) + sector) % sector) - sector / 2) / (sector / 2);
  // a is 1 at a tip and 0 between two; 1 / radius varies linearly, close to a straight edge.
  const edge = (r * inner) / ((1 - a) * r + a * inner);
  return Math.hypot(x - cx, z - cz) <= edge;
}
