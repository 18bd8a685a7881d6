// The toys an idle printer pretends to print, each a list of solids in
// millimetres (z up, the front toward −y), and their colours.
import { box, chain, cut, ellipsoid, frustum, inStar, revolution, slab, sphere, tube, type Solid, type V3 } from './solids';

export const TOYS = ['duck', 'boat', 'cat', 'heart', 'rocket', 'mushroom', 'tree', 'robot', 'dino', 'vase'] as const;
export type Toy = (typeof TOYS)[number];

export const TOY_COLOURS: Record<Toy, number> = {
  duck: 0xffd23f,
  boat: 0xff9838,
  cat: 0xb48cff,
  heart: 0xff4f5e,
  rocket: 0xff7ac0,
  mushroom: 0xff4f5e,
  tree: 0x5cf0b0,
  robot: 0xffd23f,
  dino: 0x5cf0b0,
  vase: 0xb48cff,
};

/** The same solid on both sides of the x–z plane. */
const mirrored = (make: (side: number) => Solid): Solid[] => [make(-1), make(1)];

function duck(): Solid[] {
  return [
    ellipsoid([0, 0, 10], [14, 10, 11]),
    tube([11, 0, 13], [18, 0, 21], 4.5, 1.5),
    ellipsoid([-8, 0, 12], [7, 8.5, 9]),
    tube([-8, 0, 17], [-9, 0, 24], 5.5, 5),
    sphere([-9, 0, 28], 7),
    ellipsoid([-16.5, 0, 26.5], [5, 3.2, 1.8]),
    ...mirrored((s) => ellipsoid([2, s * 9.5, 14], [9, 2.5, 5])),
    ...mirrored((s) => cut(sphere([-13, s * 5, 30], 1.4))),
  ];
}

function boat(): Solid[] {
  const hull = slab([-20, -10, 0], [20, 10, 10], 0, (x, z) => 9 * Math.sqrt(z / 10 + 0.12) * (1 - (Math.max(0, x - 6) / 14) ** 2));
  return [
    hull,
    slab([-19, -10, 9], [18, 10, 11], 0, (x) => 8.8 * (1 - (Math.max(0, x - 6) / 13) ** 2)),
    box([-12, -6, 11], [3, 6, 20]),
    ...[-9, -4.5, 0].flatMap((x) => mirrored((s) => cut(box([x - 1.5, s > 0 ? 5 : -7, 14], [x + 1.5, s > 0 ? 7 : -5, 17])))),
    box([-14, -7.5, 20], [5, 7.5, 22]),
    frustum(-5, 0, 22, 31, 3.2, 2.6),
  ];
}

function cat(): Solid[] {
  return [
    ellipsoid([0, 0, 13], [13, 8, 8]),
    ...mirrored((s) => sphere([9, s * 4.5, 11], 6)),
    ...mirrored((s) => tube([-8, s * 4, 3], [-8, s * 4, 11], 2.6)),
    ...mirrored((s) => ellipsoid([-9.5, s * 4, 2], [3.5, 2.8, 2])),
    sphere([-13, 0, 24], 7.5),
    ...mirrored((s) => frustum(-13, s * 4.2, 29, 36, 3.2, 0)),
    ...mirrored((s) => cut(sphere([-20, s * 2.8, 25.5], 1.4))),
    ...chain(
      [
        [12, 0, 13],
        [18, 0, 19],
        [17, 0, 27],
        [12, 0, 29],
      ],
      [2.4, 2.2, 2, 1.8],
    ),
  ];
}

function heart(): Solid[] {
  const scale = 14;
  return [
    box([-10, -6, 0], [10, 6, 3]),
    slab([-16, -8, 3], [16, 8, 3 + 2.3 * scale], 0, (x, z) => {
      const u = x / scale;
      const w = (z - 3) / scale - 1;
      const f = (u * u + w * w - 1) ** 3 - u * u * w ** 3;
      return f < 0 ? 7 * Math.cbrt(-f) : 0;
    }),
  ];
}

function rocket(): Solid[] {
  const fin = (turned: boolean) => {
    const solid = slab([-15, -0.8, 0], [15, 0.8, 16], 0, (r, z) => (Math.abs(r) > 6 && Math.abs(r) < 14 - (z / 16) * 7 ? 0.8 : 0));
    if (!turned) return solid;
    return { min: [-0.8, -15, 0], max: [0.8, 15, 16], inside: (x, y, z) => solid.inside(y, x, z) } satisfies Solid;
  };
  return [
    revolution(0, 0, 4, 42, 8, (t) => (t < 0.62 ? 7.5 : 7.5 * Math.sqrt(Math.max(0, 1 - ((t - 0.62) / 0.38) ** 2)))),
    frustum(0, 0, 0, 5, 5.5, 4),
    fin(false),
    fin(true),
    frustum(0, 0, 22, 25, 8.2, 8.2),
    cut(sphere([0, -7.8, 30], 2.6)),
  ];
}

function mushroom(): Solid[] {
  const spots: V3[] = [
    [0, 0.5],
    [0.7, 0.3],
    [0.8, 2.2],
    [0.75, 4.1],
    [1.0, 5.4],
    [1.05, 1.1],
  ].map(([phi, theta]) => [16 * Math.sin(phi!) * Math.cos(theta!), 16 * Math.sin(phi!) * Math.sin(theta!), 17 + 12 * Math.cos(phi!)]);
  return [
    ellipsoid([0, 0, 17], [16, 16, 12]),
    ...spots.map((p) => sphere(p, 2.6)),
    cut(ellipsoid([0, 0, 14], [14.5, 14.5, 7])),
    cut(box([-20, -20, 0], [20, 20, 14])),
    frustum(0, 0, 0, 17, 6.5, 4.5),
  ];
}

function tree(): Solid[] {
  const baubles: V3[] = [
    [9, -5, 9],
    [-9, -4, 10],
    [2, -10, 8],
    [6, -5, 18],
    [-6, -4, 19],
    [0, -4.5, 26],
  ];
  return [
    frustum(0, 0, 0, 7, 3.5, 3.5),
    frustum(0, 0, 5, 19, 14, 2),
    frustum(0, 0, 14, 27, 11, 1.5),
    frustum(0, 0, 22, 34, 8, 0),
    slab([-6, -1, 32], [6, 1, 44], 0, (x, z) => (inStar(x, z, 0, 38.5, 5.5) ? 1 : 0)),
    ...baubles.map((p) => sphere(p, 1.9)),
  ];
}

function robot(): Solid[] {
  return [
    ...mirrored((s) => box([s * 5 - 3, -5, 0], [s * 5 + 3, 3, 3])),
    ...mirrored((s) => box([s * 4.5 - 1.5, -2, 3], [s * 4.5 + 1.5, 1, 11])),
    box([-9, -6, 11], [9, 6, 27]),
    box([-5, -7, 15], [5, -6, 23]),
    box([-2, -2, 27], [2, 2, 29]),
    box([-7, -6, 29], [7, 6, 39]),
    ...mirrored((s) => cut(sphere([s * 3, -6, 35], 1.7))),
    tube([0, 0, 39], [0, 0, 43], 0.9),
    sphere([0, 0, 44.5], 1.9),
    ...mirrored((s) => tube([s * 10.5, 0, 25], [s * 13, 0, 16], 2.2)),
    ...mirrored((s) => sphere([s * 13.5, 0, 13.5], 2.8)),
  ];
}

function dino(): Solid[] {
  const plate = (x: number, z: number, size: number): Solid =>
    slab([x - size, -1, z - size * 1.3], [x + size, 1, z + size * 1.3], 0, (px, pz) => (Math.abs(px - x) / size + Math.abs(pz - z) / (size * 1.3) <= 1 ? 0.9 : 0));
  return [
    ellipsoid([0, 0, 14], [12, 8, 8.5]),
    ...mirrored((s) => tube([-5, s * 4.5, 2], [-5, s * 4.5, 10], 3)),
    ...mirrored((s) => tube([6, s * 4.5, 2], [6, s * 4.5, 10], 3.3)),
    ...chain(
      [
        [-8, 0, 17],
        [-12, 0, 24],
        [-13, 0, 29],
      ],
      [5, 3.8, 3.4],
    ),
    ellipsoid([-16, 0, 31], [6.5, 4, 3.8]),
    ...mirrored((s) => cut(sphere([-18, s * 3.7, 33], 1.2))),
    ...chain(
      [
        [10, 0, 15],
        [18, 0, 12],
        [25, 0, 7],
      ],
      [5.2, 3, 1],
    ),
    plate(-5, 22.5, 2.6),
    plate(0, 23, 3.2),
    plate(5, 22, 2.8),
    plate(10, 19.5, 2.2),
  ];
}

function vase(): Solid[] {
  const profile = (t: number) => 8.5 + 5 * Math.sin(Math.PI * (0.15 + 0.85 * t)) ** 1.5 - 2.5 * t;
  return [
    revolution(0, 0, 0, 40, 15, (t, angle) => profile(t) * (1 + 0.07 * Math.cos(7 * angle))),
    cut(revolution(0, 0, 5, 41, 15, (t) => profile(Math.min(1, (5 + 36 * t) / 40)) - 6.5)),
  ];
}

const BUILDERS: Record<Toy, () => Solid[]> = { duck, boat, cat, heart, rocket, mushroom, tree, robot, dino, vase };

export const toySolids = (toy: Toy): Solid[] => BUILDERS[toy]();
