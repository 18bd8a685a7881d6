// Geometry of the rack: the units' boxes and their unique outline edges, and
// the unit spool (hub, winding, cheeks, rings) the instanced draws share.
import * as THREE from 'three';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';
import { BOARD_BASE, BOARD_STEP, BOARD_THICK, LEVELS, UNIT_DEPTH, UNIT_HEIGHT, UNIT_INNER, UNIT_POST, unitCentre } from './rackLayout';

type V3 = [number, number, number];

interface Bar {
  /** The box's centre, size and turn about z (braces lean in the back plane). */
  centre: V3;
  size: V3;
  lean: number;
}

const BRACE = 0.012;
const FOOT = 0.07;

function unitBars(cx: number, cz: number): Bar[] {
  const bars: Bar[] = [];
  const half = UNIT_INNER / 2 + UNIT_POST / 2;
  const back = cz - UNIT_DEPTH / 2 + UNIT_POST / 2;
  const front = cz + UNIT_DEPTH / 2 - UNIT_POST / 2;
  for (const x of [cx - half, cx + half])
    for (const z of [back, front]) {
      bars.push({ centre: [x, (BOARD_BASE + UNIT_HEIGHT) / 2, z], size: [UNIT_POST, UNIT_HEIGHT - BOARD_BASE, UNIT_POST], lean: 0 });
      bars.push({ centre: [x, BOARD_BASE / 2, z], size: [FOOT, BOARD_BASE, FOOT], lean: 0 });
    }
  for (let k = 0; k <= LEVELS; k++) bars.push({ centre: [cx, BOARD_BASE + k * BOARD_STEP + BOARD_THICK / 2, cz], size: [UNIT_INNER, BOARD_THICK, UNIT_DEPTH], lean: 0 });
  // Two crossed braces on the back of each half.
  const rise = UNIT_HEIGHT - BOARD_BASE;
  const width = UNIT_INNER / 2;
  const length = Math.hypot(width, rise);
  const lean = Math.atan2(rise, width);
  for (const side of [-1, 1])
    for (const turn of [lean, Math.PI - lean]) bars.push({ centre: [cx + (side * width) / 2, BOARD_BASE + rise / 2, back - UNIT_POST], size: [length, BRACE, BRACE], lean: turn });
  return bars;
}

const matrixOf = (bar: Bar) =>
  new THREE.Matrix4().compose(new THREE.Vector3(...bar.centre), new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 0, 1), bar.lean), new THREE.Vector3(1, 1, 1));

/** One box geometry of all the units' bars. */
export function frameGeometry(units: number): THREE.BufferGeometry {
  const boxes = Array.from({ length: units }, (_, k) => unitCentre(k, units)).flatMap((c) =>
    unitBars(c.x, c.z).map((bar) => new THREE.BoxGeometry(...bar.size).applyMatrix4(matrixOf(bar))),
  );
  const merged = mergeGeometries(boxes.map((b) => b.toNonIndexed()));
  for (const b of boxes) b.dispose();
  return merged;
}

const BOX_EDGES: [number, number][] = [
  [0, 1],
  [1, 3],
  [3, 2],
  [2, 0],
  [4, 5],
  [5, 7],
  [7, 6],
  [6, 4],
  [0, 4],
  [1, 5],
  [2, 6],
  [3, 7],
];

/** Ribbon quads (start, end, corner per vertex) for a list of segments. */
export function ribbonGeometry(segments: readonly [V3, V3][], extra?: { name: string; values: readonly number[] }): THREE.BufferGeometry {
  const starts: number[] = [];
  const ends: number[] = [];
  const corners: number[] = [];
  const more: number[] = [];
  const index: number[] = [];
  segments.forEach(([a, b], s) => {
    for (const [cx, cy] of [
      [0, -1],
      [0, 1],
      [1, -1],
      [1, 1],
    ] as const) {
      starts.push(...a);
      ends.push(...b);
      corners.push(cx, cy);
      if (extra) more.push(extra.values[s]!);
    }
    const o = s * 4;
    index.push(o, o + 2, o + 1, o + 1, o + 2, o + 3);
  });
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('aStart', new THREE.Float32BufferAttribute(starts, 3));
  geometry.setAttribute('aEnd', new THREE.Float32BufferAttribute(ends, 3));
  geometry.setAttribute('aCorner', new THREE.Float32BufferAttribute(corners, 2));
  if (extra) geometry.setAttribute(extra.name, new THREE.Float32BufferAttribute(more, 1));
  // Positions only give three.js bounds for culling; the shader places the ribbon.
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(starts, 3));
  geometry.setIndex(index);
  return geometry;
}

/** The unique outline edges of the units' upright boxes, and the braces' centre lines. */
export function frameEdges(units: number): THREE.BufferGeometry {
  const seen = new Set<string>();
  const segments: [V3, V3][] = [];
  const key = (p: V3) => p.map((v) => v.toFixed(5)).join(',');
  for (let k = 0; k < units; k++) {
    const c = unitCentre(k, units);
    for (const bar of unitBars(c.x, c.z)) {
      const m = matrixOf(bar);
      if (bar.lean !== 0) {
        const a = new THREE.Vector3(-bar.size[0] / 2, 0, 0).applyMatrix4(m);
        const b = new THREE.Vector3(bar.size[0] / 2, 0, 0).applyMatrix4(m);
        segments.push([a.toArray() as V3, b.toArray() as V3]);
        continue;
      }
      const corners = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => {
        const p = new THREE.Vector3(((i & 1) - 0.5) * bar.size[0], (((i >> 1) & 1) - 0.5) * bar.size[1], (((i >> 2) & 1) - 0.5) * bar.size[2]).applyMatrix4(m);
        return p.toArray() as V3;
      });
      for (const [i, j] of BOX_EDGES) {
        const [a, b] = [corners[i]!, corners[j]!];
        const id = [key(a), key(b)].sort().join('|');
        if (seen.has(id)) continue;
        seen.add(id);
        segments.push([a, b]);
      }
    }
  }
  return ribbonGeometry(segments);
}

const AROUND = 40;
const HUB = 0.42;
/** Half the winding's width and the cheeks' place, in spool radii along the axis (scaled by the spool width). */
const WINDING_HALF = 0.43;
const CHEEK_AT = 0.5;

const ring = (i: number) => [Math.cos((i / AROUND) * 2 * Math.PI), Math.sin((i / AROUND) * 2 * Math.PI)] as const;

/** Hub and winding as unit-radius tubes with closed ends; `aWinding` tells the shader which radius to take. */
export function spoolSolidGeometry(): THREE.BufferGeometry {
  const position: number[] = [];
  const normal: number[] = [];
  const winding: number[] = [];
  const index: number[] = [];
  const vertex = (p: V3, n: V3, w: number) => {
    position.push(...p);
    normal.push(...n);
    winding.push(w);
    return winding.length - 1;
  };
  for (const [half, w] of [
    [CHEEK_AT, 0],
    [WINDING_HALF, 1],
  ] as const) {
    const base = winding.length;
    for (let i = 0; i <= AROUND; i++) {
      const [c, s] = ring(i);
      vertex([c, s, -half], [c, s, 0], w);
      vertex([c, s, half], [c, s, 0], w);
    }
    for (let i = 0; i < AROUND; i++) {
      const o = base + 2 * i;
      index.push(o, o + 2, o + 1, o + 1, o + 2, o + 3);
    }
  }
  // The winding's flat ends between hub and winding radius.
  for (const side of [-1, 1]) {
    for (let i = 0; i < AROUND; i++) {
      const [c0, s0] = ring(i);
      const [c1, s1] = ring(i + 1);
      const z = side * WINDING_HALF;
      const n: V3 = [0, 0, side];
      const a = vertex([c0 * HUB, s0 * HUB, z], n, 0);
      const b = vertex([c1 * HUB, s1 * HUB, z], n, 0);
      const c = vertex([c0, s0, z], n, 1);
      const d = vertex([c1, s1, z], n, 1);
      index.push(a, b, c, b, d, c);
    }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(position, 3));
  geometry.setAttribute('normal', new THREE.Float32BufferAttribute(normal, 3));
  geometry.setAttribute('aWinding', new THREE.Float32BufferAttribute(winding, 1));
  geometry.setIndex(index);
  return geometry;
}

/** The two cheeks as discs from the hub to the rim; `aNear` marks the front one. */
export function spoolCheekGeometry(): THREE.BufferGeometry {
  const position: number[] = [];
  const normal: number[] = [];
  const near: number[] = [];
  const index: number[] = [];
  const steps = 5;
  for (const side of [-1, 1]) {
    const base = near.length;
    for (let i = 0; i <= AROUND * 2; i++) {
      const angle = (i / (AROUND * 2)) * 2 * Math.PI;
      for (let k = 0; k <= steps; k++) {
        const r = HUB + ((1 - HUB) * k) / steps;
        position.push(Math.cos(angle) * r, Math.sin(angle) * r, side * CHEEK_AT);
        normal.push(0, 0, side);
        near.push(side > 0 ? 1 : 0);
      }
    }
    for (let i = 0; i < AROUND * 2; i++)
      for (let k = 0; k < steps; k++) {
        const o = base + i * (steps + 1) + k;
        const next = o + steps + 1;
        index.push(o, next, o + 1, o + 1, next, next + 1);
      }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(position, 3));
  geometry.setAttribute('normal', new THREE.Float32BufferAttribute(normal, 3));
  geometry.setAttribute('aNear', new THREE.Float32BufferAttribute(near, 1));
  geometry.setIndex(index);
  return geometry;
}

/** Four rings around the winding and the two cheek rims, as ribbon segments; `aRim` marks the rims. */
export function spoolRingGeometry(): THREE.BufferGeometry {
  const segments: [V3, V3][] = [];
  const rims: number[] = [];
  const loops: [number, number][] = [
    [-0.3, 0],
    [-0.1, 0],
    [0.1, 0],
    [0.3, 0],
    [-CHEEK_AT, 1],
    [CHEEK_AT, 1],
  ];
  for (const [z, rim] of loops)
    for (let i = 0; i < AROUND; i++) {
      const [c0, s0] = ring(i);
      const [c1, s1] = ring(i + 1);
      segments.push([
        [c0, s0, z],
        [c1, s1, z],
      ]);
      rims.push(rim);
    }
  return ribbonGeometry(segments, { name: 'aRim', values: rims });
}
