// The floor's noise field and height: a 256 × 256 value-noise table, its
// wrapped bilinear sampling and the floor height around the printer pads,
// the pointer bump and the ripples. The floor shaders are generated from the
// same constants (glsl.ts), so the picture and these numbers agree.

export const FIELD_SIZE = 256;
/** World units per field unit. */
export const FIELD_SCALE = 3.2;
/** The field time wraps here (s); ripples are cleared when it does. */
export const FIELD_TIME_WRAP = 64_000;
export const MAX_PADS = 12;
export const MAX_RIPPLES = 6;

const OCTAVES = [
  { scale: 1, period: 8, weight: 0.6 },
  { scale: 2, period: 16, weight: 0.3 },
  { scale: 4, period: 32, weight: 0.1 },
] as const;
const CELLS = 8;

/** The two noise layers: (field at k·q + flow·t + offset − 0.5) × weight. */
export const NOISE_LAYERS = [
  { k: 38, flowX: 8.4, flowZ: -6, offsetZ: 0, weight: 0.15 },
  { k: 12, flowX: -2.4, flowZ: 0, offsetZ: 40, weight: 0.12 },
] as const;

/** Printer pads: the floor is flat within them and glows and waves by state. */
export const PAD = {
  flatFrom: 1.5,
  flatTo: 3.3,
  lightFall: 0.4,
  lightBase: 0.8,
  lightHover: 0.8,
  glowShare: 0.5,
  printWave: { amplitude: 0.017, k: 4, speed: 1.3, fall: 0.4, from: 1, to: 1.8 },
  errorWave: { amplitude: 0.012, k: 9, speed: 3.6, fall: 0.7, from: 0.9, to: 1.6 },
  awaitBreath: { base: 0.72, swing: 0.28, speed: 1.5 },
  errorPulse: { base: 0.82, swing: 0.18, speed: 4, k: 3 },
  quiet: { base: 0.3, hover: 0.5 },
} as const;

export const BUMP = { min: 0.01, height: 0.17, zStretch: 0.6, width: 0.18 } as const;
export const RIPPLE = { life: 3.6, speed: 1.7, lead: 0.2, height: 0.075, k: 10, pace: 9, fade: 1.1, fall: 0.8 } as const;
export const FAR = { near: 1.3, range: 45 } as const;

/** State ids shared by the floor pads and the printer materials. */
export const STATE_ID = { idle: 0, printing: 1, paused: 2, awaiting: 3, error: 4, muted: 5 } as const;

const smooth = (t: number) => t * t * (3 - 2 * t);
const wrap = (i: number, n: number) => ((i % n) + n) % n;

/** The lattice value of (i, j): an integer hash as a share of 2³². */
export function lattice(i: number, j: number): number {
  let h = Math.imul(i, 374761393) ^ Math.imul(j, 668265263);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

function valueNoise(x: number, y: number, period: number): number {
  const [i, j] = [Math.floor(x), Math.floor(y)];
  const [u, v] = [smooth(x - i), smooth(y - j)];
  const [i0, i1, j0, j1] = [wrap(i, period), wrap(i + 1, period), wrap(j, period), wrap(j + 1, period)];
  const top = lattice(i0, j0) + (lattice(i1, j0) - lattice(i0, j0)) * u;
  const bottom = lattice(i0, j1) + (lattice(i1, j1) - lattice(i0, j1)) * u;
  return top + (bottom - top) * v;
}

let table: Float32Array | null = null;

/** The noise table, row n holding texels (s, n); built once. */
export function noiseTable(): Float32Array {
  if (table) return table;
  table = new Float32Array(FIELD_SIZE * FIELD_SIZE);
  for (let n = 0; n < FIELD_SIZE; n++)
    for (let s = 0; s < FIELD_SIZE; s++) {
      let sum = 0;
      for (const { scale, period, weight } of OCTAVES) sum += weight * valueNoise((s / FIELD_SIZE) * CELLS * scale, (n / FIELD_SIZE) * CELLS * scale, period);
      table[n * FIELD_SIZE + s] = sum;
    }
  return table;
}

/** The table read bilinearly between texel centres (texel units), wrapping both ways. */
export function sampleWrapped(x: number, y: number): number {
  const values = noiseTable();
  const [fx, fy] = [x - 0.5, y - 0.5];
  const [i, j] = [Math.floor(fx), Math.floor(fy)];
  const [u, v] = [fx - i, fy - j];
  const [i0, i1, j0, j1] = [wrap(i, FIELD_SIZE), wrap(i + 1, FIELD_SIZE), wrap(j, FIELD_SIZE), wrap(j + 1, FIELD_SIZE)];
  const at = (a: number, b: number) => values[b * FIELD_SIZE + a]!;
  const top = at(i0, j0) + (at(i1, j0) - at(i0, j0)) * u;
  const bottom = at(i0, j1) + (at(i1, j1) - at(i0, j1)) * u;
  return top + (bottom - top) * v;
}

export const smoothstep = (edge0: number, edge1: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
};

/** Distance share into the far floor: 0 near the camera, 1 far away. */
export const farOf = (z: number) => Math.min(1, Math.max(0, Math.log(Math.max(z, 0.001) / FAR.near) / Math.log(FAR.range)));

/** The flow offsets of the noise layers at time t, wrapped to the table so shaders keep their precision. */
export function layerFlows(t: number): number[] {
  return NOISE_LAYERS.flatMap((layer) => [wrap(layer.flowX * t, FIELD_SIZE), wrap(layer.flowZ * t + layer.offsetZ, FIELD_SIZE)]);
}

/** The noise layers alone at world point (x, z), time t. */
export function baseHeight(x: number, z: number, t: number): number {
  const flows = layerFlows(t);
  let sum = 0;
  NOISE_LAYERS.forEach((layer, k) => {
    sum += (sampleWrapped((layer.k * x) / FIELD_SCALE + flows[2 * k]!, (layer.k * z) / FIELD_SCALE + flows[2 * k + 1]!) - 0.5) * layer.weight;
  });
  return sum;
}

export interface Pad {
  x: number;
  z: number;
  state: number;
  hover: number;
}
export interface Ripple {
  x: number;
  z: number;
  start: number;
  strength: number;
}
export interface Bump {
  x: number;
  z: number;
  amplitude: number;
}
export interface FloorInputs {
  time: number;
  pads: readonly Pad[];
  bump: Bump;
  ripples: readonly Ripple[];
}

export interface FloorSample {
  height: number;
  glow: number;
  /** State id of the strongest pad, −1 when none. */
  tintState: number;
  tintStrength: number;
}

/** The floor at world point (x, z): height (field units), glow and the strongest pad's tint. */
export function floorAt(x: number, z: number, { time: t, pads, bump, ripples }: FloorInputs): FloorSample {
  let evenness = 1;
  let waves = 0;
  let glow = 0;
  let tintState = -1;
  let tintStrength = 0;
  for (const pad of pads.slice(0, MAX_PADS)) {
    const d = Math.hypot(x - pad.x, z - pad.z);
    evenness *= smoothstep(PAD.flatFrom, PAD.flatTo, d);
    const fall = Math.exp(-PAD.lightFall * d);
    let a = fall * (PAD.lightBase + PAD.lightHover * pad.hover);
    if (pad.state === STATE_ID.printing) {
      const w = PAD.printWave;
      waves += w.amplitude * Math.sin(w.k * d - w.speed * t) * Math.exp(-w.fall * d) * smoothstep(w.from, w.to, d);
    } else if (pad.state === STATE_ID.awaiting) {
      a *= PAD.awaitBreath.base + PAD.awaitBreath.swing * Math.sin(PAD.awaitBreath.speed * t);
    } else if (pad.state === STATE_ID.error) {
      const w = PAD.errorWave;
      waves += w.amplitude * Math.sin(w.k * d - w.speed * t) * Math.exp(-w.fall * d) * smoothstep(w.from, w.to, d);
      a *= PAD.errorPulse.base + PAD.errorPulse.swing * Math.sin(PAD.errorPulse.speed * t + PAD.errorPulse.k * d);
    } else if (pad.state === STATE_ID.idle || pad.state === STATE_ID.muted) {
      a *= PAD.quiet.base + PAD.quiet.hover * pad.hover;
    }
    if (a > tintStrength) {
      tintStrength = a;
      tintState = pad.state;
    }
    glow += PAD.glowShare * a;
  }
  let height = baseHeight(x, z, t) * evenness + waves;
  const [qx, qz] = [x / FIELD_SCALE, z / FIELD_SCALE];
  if (bump.amplitude > BUMP.min) {
    const [ex, ez] = [qx - bump.x / FIELD_SCALE, qz - bump.z / FIELD_SCALE];
    height += bump.amplitude * BUMP.height * Math.exp(-(ex * ex + BUMP.zStretch * ez * ez) / BUMP.width);
  }
  for (const ripple of ripples) {
    const age = t - ripple.start;
    if (age < 0 || age > RIPPLE.life) continue;
    const d = Math.hypot(qx - ripple.x / FIELD_SCALE, qz - ripple.z / FIELD_SCALE);
    if (d >= RIPPLE.speed * age + RIPPLE.lead) continue;
    height += RIPPLE.height * ripple.strength * Math.sin(RIPPLE.k * d - RIPPLE.pace * age) * Math.exp(-RIPPLE.fade * age) * Math.exp(-RIPPLE.fall * d);
  }
  return { height, glow, tintState, tintStrength };
}

/** The floor height (field units) at world point (x, z). */
export const heightAt = (x: number, z: number, inputs: FloorInputs) => floorAt(x, z, inputs).height;
