// One off-screen WebGL2 renderer for every miniature card: each card is drawn
// in turn and its picture copied into the card's own 2D canvas. Geometries
// of at most 16 miniatures stay uploaded. The renderer is made for the first
// card and released with the last, context and uploads with it. Cards animate
// only while something moves; with reduced motion they show the still picture.
import {
  BufferAttribute,
  BufferGeometry,
  DataTexture,
  DoubleSide,
  ExtrudeGeometry,
  LinearFilter,
  Mesh,
  PerspectiveCamera,
  RedFormat,
  Scene,
  ShaderMaterial,
  Shape,
  ShapeGeometry,
  Vector2,
  Vector3,
  WebGLRenderer,
  type Texture,
} from 'three';
import type { Plate } from '../../services/gcode/toolpath/facts';
import type { Miniature } from '../../services/gcode/miniature/build';
import { BED_THICKNESS, DEFAULT_FILL, DEFAULT_PLATE, FOV_DEG, frameMiniature, type Framing, type Stand } from './framing';
import { advanceMotion, freshMotion, stillMotion, type Motion } from './motion';

export interface CardInputs {
  data: Miniature | null;
  progress: number;
  paused: boolean;
  active: boolean;
  fill?: number;
  stand?: Stand;
}

const MAX_RATIO = 2;
const GEOMETRY_LIMIT = 16;
const CORNER_MM = 8;
const GRID_STEPS = [5, 10, 20, 50, 100];
const MIN_GRID_PX = 18;
const CYAN = new Vector3(0.56, 0.87, 0.97);
const AMBER = new Vector3(0.96, 0.62, 0.04);
const SPARK_TURN = 2.6;

/** Least recently used entries beyond the limit are disposed. */
class Uploads<T> {
  private entries = new Map<object | string, T>();
  constructor(
    private readonly limit: number,
    private readonly dispose: (value: T) => void,
  ) {}
  get(key: object | string, make: () => T): T {
    const value = this.entries.get(key) ?? make();
    this.entries.delete(key);
    this.entries.set(key, value);
    for (const [oldest, entry] of this.entries) {
      if (this.entries.size <= this.limit) break;
      this.entries.delete(oldest);
      this.dispose(entry);
    }
    return value;
  }
  clear(): void {
    for (const entry of this.entries.values()) this.dispose(entry);
    this.entries.clear();
  }
}

const NOISE = /* glsl */ `
float hash3(vec3 p) { return fract(sin(dot(p, vec3(12.9898, 78.233, 37.719))) * 43758.5453); }
float noise3(vec3 p) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  float a = mix(mix(hash3(i), hash3(i + vec3(1, 0, 0)), f.x), mix(hash3(i + vec3(0, 1, 0)), hash3(i + vec3(1, 1, 0)), f.x), f.y);
  float b = mix(mix(hash3(i + vec3(0, 0, 1)), hash3(i + vec3(1, 0, 1)), f.x), mix(hash3(i + vec3(0, 1, 1)), hash3(i + vec3(1, 1, 1)), f.x), f.y);
  return mix(a, b, f.z);
}`;

const VERTEX = /* glsl */ `
attribute float moment;
varying vec3 vWorld;
varying vec3 vNormal;
varying float vMoment;
void main() {
  vWorld = position;
  vNormal = normal;
  vMoment = moment;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

const FRONT = /* glsl */ `
uniform float uShown;
uniform float uTear;
uniform float uCell;
varying vec3 vWorld;
varying vec3 vNormal;
varying float vMoment;
${NOISE}
float frontDistance() { return uShown - vMoment + uTear * (noise3(vWorld / (uCell * 3.0)) - 0.5) * 2.0; }`;

const PART_FRAGMENT = /* glsl */ `
uniform vec3 uAccent;
uniform float uBottom;
uniform float uTop;
uniform float uBand;
uniform float uSpark;
uniform float uSparkAngle;
uniform vec2 uAxis;
uniform float uFrontZ;
uniform float uGlowMm;
${FRONT}
void main() {
  float front = frontDistance();
  if (front < 0.0) discard;
  float h = clamp((vWorld.z - uBottom) / max(uTop - uBottom, 0.001), 0.0, 1.0);
  vec3 base = mix(vec3(0.34, 0.24, 0.74), vec3(0.60, 0.72, 1.0), h);
  if (!gl_FrontFacing) {
    gl_FragColor = vec4(base * 0.62 + uAccent * 0.08, 1.0);
    return;
  }
  vec3 n = normalize(vNormal);
  float light = 0.42 + 0.5 * max(dot(n, normalize(vec3(-0.45, -0.7, 0.75))), 0.0) + 0.12 * max(n.z, 0.0);
  float band = 0.95 + 0.05 * step(0.5, fract(vWorld.z / uBand));
  vec3 colour = base * light * band;
  float below = max(uFrontZ - vWorld.z, 0.0);
  float glow = max(exp(-front * 45.0), exp(-below / uGlowMm)) * (1.0 - abs(n.z) * 0.6);
  colour = mix(colour, uAccent, clamp(glow, 0.0, 1.0) * 0.95);
  float angle = atan(vWorld.y - uAxis.y, vWorld.x - uAxis.x);
  float apart = abs(mod(angle - uSparkAngle + 3.14159265, 6.2831853) - 3.14159265);
  colour += uAccent * uSpark * glow * exp(-apart * apart * 12.0) * 1.6;
  gl_FragColor = vec4(colour, 1.0);
}`;

const GHOST_FRAGMENT = /* glsl */ `
uniform vec3 uAccent;
${FRONT}
void main() {
  float front = frontDistance();
  if (front >= 0.0) discard;
  float near = exp(front * 14.0);
  gl_FragColor = vec4(mix(vec3(0.62, 0.70, 1.0), uAccent, near * 0.6), 0.11 + 0.3 * near);
}`;

const EDGE_FADE = /* glsl */ `
uniform vec2 uResolution;
uniform float uFade;
float edgeFade() {
  vec2 uv = gl_FragCoord.xy / uResolution;
  float edge = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
  return mix(1.0, smoothstep(0.0, 0.22, edge), uFade);
}`;

const BED_BODY_FRAGMENT = /* glsl */ `
varying vec3 vWorld;
varying vec3 vNormal;
${EDGE_FADE}
void main() {
  float light = 0.55 + 0.45 * max(dot(normalize(vNormal), normalize(vec3(-0.45, -0.7, 0.75))), 0.0);
  gl_FragColor = vec4(vec3(0.10, 0.11, 0.17) * light, edgeFade());
}`;

const BED_TOP_FRAGMENT = /* glsl */ `
uniform float uMinor;
uniform sampler2D uColumns;
uniform vec3 uGridOrigin;
uniform vec2 uGridSize;
uniform float uColumnScale;
uniform float uCut;
uniform float uBottom;
uniform float uHasPart;
uniform vec3 uAccent;
varying vec3 vWorld;
varying vec3 vNormal;
${EDGE_FADE}
float gridLine(float spacing) {
  vec2 at = vWorld.xy / spacing;
  vec2 width = fwidth(at);
  vec2 line = abs(fract(at - 0.5) - 0.5) / max(width, vec2(1e-4));
  return 1.0 - min(min(line.x, line.y), 1.0);
}
float columnAt(vec2 xy) {
  vec2 uv = (xy - uGridOrigin.xy) / uGridSize;
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return 0.0;
  float top = uGridOrigin.z + texture2D(uColumns, uv).r * uColumnScale;
  return texture2D(uColumns, uv).r > 0.0 ? max(min(top, uCut) - uBottom, 0.0) : 0.0;
}
void main() {
  vec3 colour = vec3(0.16, 0.17, 0.25);
  colour += vec3(0.09, 0.10, 0.16) * gridLine(uMinor) + vec3(0.12, 0.13, 0.22) * gridLine(uMinor * 5.0);
  if (uHasPart > 0.5) {
    float shadow = 0.0;
    for (int i = 0; i < 5; i++) {
      float h = columnAt(vWorld.xy + vec2(0.45, 0.7) * float(i) * 1.5);
      shadow += h > 0.0 ? 0.2 * min(1.0, 0.4 + h * 0.2) : 0.0;
    }
    colour *= 1.0 - 0.55 * shadow;
    float contact = columnAt(vWorld.xy) > 0.0 ? 1.0 : 0.0;
    colour = mix(colour, colour * 0.5 + uAccent * 0.06, contact);
  }
  gl_FragColor = vec4(colour, edgeFade());
}`;

function roundedPlate(plate: Plate): Shape {
  const [x0, y0, x1, y1] = [plate.minX, plate.minY, plate.minX + plate.sizeX, plate.minY + plate.sizeY];
  const r = Math.min(CORNER_MM, plate.sizeX / 2, plate.sizeY / 2);
  const shape = new Shape();
  shape.moveTo(x0 + r, y0);
  shape.lineTo(x1 - r, y0);
  shape.quadraticCurveTo(x1, y0, x1, y0 + r);
  shape.lineTo(x1, y1 - r);
  shape.quadraticCurveTo(x1, y1, x1 - r, y1);
  shape.lineTo(x0 + r, y1);
  shape.quadraticCurveTo(x0, y1, x0, y1 - r);
  shape.lineTo(x0, y0 + r);
  shape.quadraticCurveTo(x0, y0, x0 + r, y0);
  return shape;
}

interface BedGeometry {
  body: BufferGeometry;
  top: BufferGeometry;
}

function bedGeometry(plate: Plate): BedGeometry {
  const shape = roundedPlate(plate);
  const body = new ExtrudeGeometry(shape, { depth: BED_THICKNESS, bevelEnabled: false, curveSegments: 6 });
  body.translate(0, 0, -BED_THICKNESS - 0.02);
  const top = new ShapeGeometry(shape, 6);
  return { body, top };
}

interface PartGeometry {
  geometry: BufferGeometry;
  columns: Texture;
}

function partGeometry(data: Miniature): PartGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(data.positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(data.normals, 3));
  geometry.setAttribute('moment', new BufferAttribute(data.moments, 1));
  geometry.setIndex(new BufferAttribute(data.indices, 1));
  const columns = new DataTexture(data.columns, data.nx, data.ny, RedFormat);
  columns.magFilter = LinearFilter;
  columns.minFilter = LinearFilter;
  columns.needsUpdate = true;
  return { geometry, columns };
}

class Stage {
  readonly renderer: WebGLRenderer;
  readonly scene = new Scene();
  readonly camera = new PerspectiveCamera(FOV_DEG, 1, 1, 10_000);
  readonly parts = new Uploads<PartGeometry>(GEOMETRY_LIMIT, (p) => {
    p.geometry.dispose();
    p.columns.dispose();
  });
  readonly beds = new Uploads<BedGeometry>(GEOMETRY_LIMIT, (b) => {
    b.body.dispose();
    b.top.dispose();
  });
  private readonly empty = new DataTexture(new Uint8Array([0]), 1, 1, RedFormat);
  private readonly shared = {
    uShown: { value: 0 },
    uTear: { value: 0 },
    uCell: { value: 1 },
    uAccent: { value: CYAN.clone() },
    uResolution: { value: new Vector2(1, 1) },
    uFade: { value: 0 },
  };
  private readonly partMaterial = new ShaderMaterial({
    vertexShader: VERTEX,
    fragmentShader: PART_FRAGMENT,
    side: DoubleSide,
    uniforms: {
      ...this.shared,
      uBottom: { value: 0 },
      uTop: { value: 1 },
      uBand: { value: 1 },
      uSpark: { value: 0 },
      uSparkAngle: { value: 0 },
      uAxis: { value: new Vector2() },
      uFrontZ: { value: 0 },
      uGlowMm: { value: 1 },
    },
  });
  private readonly ghostMaterial = new ShaderMaterial({ vertexShader: VERTEX, fragmentShader: GHOST_FRAGMENT, transparent: true, depthWrite: false, uniforms: this.shared });
  private readonly bodyMaterial = new ShaderMaterial({ vertexShader: VERTEX, fragmentShader: BED_BODY_FRAGMENT, transparent: true, uniforms: this.shared });
  private readonly topMaterial = new ShaderMaterial({
    vertexShader: VERTEX,
    fragmentShader: BED_TOP_FRAGMENT,
    transparent: true,
    uniforms: {
      ...this.shared,
      uMinor: { value: 10 },
      uColumns: { value: this.empty as Texture },
      uGridOrigin: { value: new Vector3() },
      uGridSize: { value: new Vector2(1, 1) },
      uColumnScale: { value: 0 },
      uCut: { value: 0 },
      uBottom: { value: 0 },
      uHasPart: { value: 0 },
    },
  });
  private readonly part = new Mesh(new BufferGeometry(), this.partMaterial);
  private readonly ghost = new Mesh(new BufferGeometry(), this.ghostMaterial);
  private readonly body = new Mesh(new BufferGeometry(), this.bodyMaterial);
  private readonly top = new Mesh(new BufferGeometry(), this.topMaterial);

  constructor() {
    this.renderer = new WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(1);
    this.renderer.setClearColor(0x000000, 0);
    this.camera.up.set(0, 0, 1);
    this.body.renderOrder = 0;
    this.top.renderOrder = 1;
    this.part.renderOrder = 2;
    this.ghost.renderOrder = 3;
    this.scene.add(this.body, this.top, this.part, this.ghost);
  }

  draw(card: Card, width: number, height: number): void {
    const { data, paused, progress } = card.inputs;
    const motion = card.motion;
    const plate = data?.plate ?? DEFAULT_PLATE;
    const aspect = width / height;
    const framing: Framing = frameMiniature(plate, data ? { min: data.min, max: data.max } : null, aspect, card.inputs.fill ?? DEFAULT_FILL, card.inputs.stand);

    const bed = this.beds.get(`${plate.minX},${plate.minY},${plate.sizeX},${plate.sizeY}`, () => bedGeometry(plate));
    this.body.geometry = bed.body;
    this.top.geometry = bed.top;
    const u = this.shared;
    u.uAccent.value.copy(paused ? AMBER : CYAN);
    u.uResolution.value.set(width, height);
    u.uFade.value = Math.min(1, Math.max(2.5 * framing.zoomShare, 5 * Math.abs(motion.orbit)));
    const shown = card.still ? progress : motion.shown;
    u.uShown.value = shown;
    u.uTear.value = motion.tear;
    const top = this.topMaterial.uniforms;
    const pxPerMm = height / (2 * framing.halfHeight);
    top.uMinor.value = GRID_STEPS.find((step) => step * pxPerMm >= MIN_GRID_PX) ?? GRID_STEPS[GRID_STEPS.length - 1];
    top.uHasPart.value = data ? 1 : 0;

    // Orbit about the part's (or the bed's) vertical axis.
    const axis = data ? new Vector2((data.min[0] + data.max[0]) / 2, (data.min[1] + data.max[1]) / 2) : new Vector2(plate.minX + plate.sizeX / 2, plate.minY + plate.sizeY / 2);
    const target = new Vector3(...framing.target);
    const eye = target.clone().addScaledVector(new Vector3(...framing.direction), framing.distance);
    for (const point of [target, eye]) {
      const offset = new Vector2(point.x - axis.x, point.y - axis.y).rotateAround(new Vector2(), motion.orbit);
      point.x = axis.x + offset.x;
      point.y = axis.y + offset.y;
    }
    this.camera.aspect = aspect;
    this.camera.near = Math.max(1, framing.distance / 20);
    this.camera.far = framing.distance * 20 + 2000;
    this.camera.position.copy(eye);
    this.camera.lookAt(target);
    this.camera.updateProjectionMatrix();

    this.part.visible = this.ghost.visible = !!data;
    if (data) {
      const uploaded = this.parts.get(data, () => partGeometry(data));
      this.part.geometry = this.ghost.geometry = uploaded.geometry;
      u.uCell.value = data.cell;
      const p = this.partMaterial.uniforms;
      p.uBottom.value = data.min[2];
      p.uTop.value = data.max[2];
      p.uBand.value = Math.max(data.max[2] / 44, 0.4);
      p.uSpark.value = motion.spark;
      p.uSparkAngle.value = motion.clock * SPARK_TURN;
      p.uAxis.value.copy(axis);
      top.uColumns.value = uploaded.columns;
      top.uGridOrigin.value.set(...data.origin);
      top.uGridSize.value.set(data.nx * data.cell, data.ny * data.cell);
      top.uColumnScale.value = data.nz * data.cell;
      const cut = data.heightAt[Math.min(255, Math.max(0, Math.round(shown * 255)))];
      top.uCut.value = cut;
      p.uFrontZ.value = cut;
      p.uGlowMm.value = Math.max(1.2 * data.cell, 0.025 * (data.max[2] - data.min[2]));
      top.uBottom.value = data.min[2];
    } else {
      top.uColumns.value = this.empty;
    }

    if (this.renderer.domElement.width !== width || this.renderer.domElement.height !== height) this.renderer.setSize(width, height, false);
    this.renderer.render(this.scene, this.camera);
  }

  release(): void {
    this.parts.clear();
    this.beds.clear();
    for (const material of [this.partMaterial, this.ghostMaterial, this.bodyMaterial, this.topMaterial]) material.dispose();
    this.empty.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
  }
}

let stage: Stage | null | undefined;

function sharedStage(): Stage | null {
  if (stage === undefined) {
    try {
      stage = new Stage();
    } catch {
      stage = null;
    }
  }
  return stage;
}

function releaseStage(): void {
  if (frame !== null) cancelAnimationFrame(frame);
  frame = null;
  lastTime = null;
  stage?.release();
  stage = undefined;
}

const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** One card: its 2D canvas, inputs and motion. */
export class Card {
  inputs: CardInputs = { data: null, progress: 0, paused: false, active: false };
  motion: Motion = stillMotion(0);
  /** Drawn at the progress without animation (reduced motion). */
  still = false;
  moving = false;
  dirty = true;

  constructor(readonly canvas: HTMLCanvasElement) {}

  update(inputs: CardInputs): void {
    const fresh = inputs.data !== this.inputs.data;
    this.inputs = inputs;
    this.still = reducedMotion();
    if (this.still) {
      this.motion = stillMotion(inputs.progress);
      this.moving = false;
    } else {
      if (fresh && inputs.data) this.motion = freshMotion();
      this.moving = true;
    }
    this.dirty = true;
    schedule();
  }

  resized(): void {
    this.dirty = true;
    schedule();
  }
}

const cards = new Set<Card>();
let frame: number | null = null;
let lastTime: number | null = null;

function schedule(): void {
  if (frame !== null || typeof requestAnimationFrame !== 'function') return;
  frame = requestAnimationFrame(tick);
}

function tick(now: number): void {
  frame = null;
  const frameS = lastTime === null ? 0 : (now - lastTime) / 1000;
  const renderer = sharedStage();
  let moving = false;
  for (const card of cards) {
    if (card.moving) {
      const next = advanceMotion(card.motion, frameS, card.inputs.active, card.inputs.progress);
      card.motion = next.motion;
      card.moving = !next.settled;
      card.dirty = true;
    }
    moving ||= card.moving;
    if (card.dirty && renderer) drawCard(renderer, card);
  }
  lastTime = moving ? now : null;
  if (moving) schedule();
}

function drawCard(renderer: Stage, card: Card): void {
  const ratio = Math.min(globalThis.devicePixelRatio || 1, MAX_RATIO);
  const width = Math.round(card.canvas.clientWidth * ratio);
  const height = Math.round(card.canvas.clientHeight * ratio);
  if (width < 1 || height < 1) return;
  if (card.canvas.width !== width || card.canvas.height !== height) {
    card.canvas.width = width;
    card.canvas.height = height;
  }
  // A card's canvas is kept in memory, not on the GPU: the picture is read back
  // from the shared WebGL canvas anyway, and an accelerated canvas would be a
  // compositing layer of its own, making the tile and every tile after it one too.
  const context = card.canvas.getContext('2d', { willReadFrequently: true });
  if (!context) return;
  renderer.draw(card, width, height);
  context.clearRect(0, 0, width, height);
  context.drawImage(renderer.renderer.domElement, 0, 0);
  card.dirty = false;
}

export function attachCard(canvas: HTMLCanvasElement): { card: Card; detach: () => void } {
  const card = new Card(canvas);
  cards.add(card);
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => card.resized()) : null;
  observer?.observe(canvas);
  return {
    card,
    detach: () => {
      observer?.disconnect();
      cards.delete(card);
      if (cards.size === 0) releaseStage();
    },
  };
}
