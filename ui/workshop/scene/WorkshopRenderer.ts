// Draws the workshop: the dithered floor of points, the marks, and every
// printer with its outline, body, glass, glow, gantry, head and the part on
// its bed. Owns every three.js object; the loop gives it the camera, the
// views and the time each frame.
import * as THREE from 'three';
import { CAMERA_FOV_DEG, type Shape, type Vec3 as Point } from '../layout';
import type { Look } from '../storage';
import type { PrinterView } from '../viewModel';
import { firstFloorRow } from './floorCells';
import { floorStep, MAX_LEVEL } from './FrameSchedule';
import { baseHeight, FIELD_SIZE, FIELD_TIME_WRAP, MAX_PADS, MAX_RIPPLES, layerFlows, noiseTable, STATE_ID, type Ripple } from './field';
import {
  bodyMaterial,
  cornersMaterial,
  edgeMaterial,
  floorMaterial,
  glassMaterial,
  glowMaterial,
  hotMaterial,
  marksMaterial,
  ORDER,
  partMaterial,
  printerUniforms,
  type CornerUniforms,
  type FieldUniforms,
  type FloorUniforms,
  type PrinterUniforms,
  type ViewUniforms,
} from './materials';
import { fnv1a } from './hash';
import { SHAPE_PAINTS, STATE_TINTS, rgbOf, type Rgb } from './palette';
import { restingMotion, stepMotion, stepSolid, type PrinterMotion } from './motion';
import { partModelOf, partScale, type PartModel } from './parts';
import { boxTriangles, footprintEdges, gantryBoxes, HEAD, pickBounds, SHAPES, uniqueEdges, type Box, type Edge, type ShapeSpec } from './shapes';
import type { RackSpot } from '../rack/rackLayout';
import { RackModel, type RackFailure } from '../rack/RackModel';
import type { RackHover } from '../rack/rackMotion';
import type { RackStock } from '../rack/rackStock';
import { toyPlacement } from '../show/idleShow';
import { isFreeForShow, toySide } from '../show/showStage';
import { toyModel } from '../show/toyModel';
import { TOY_COLOURS, type Toy } from '../show/toys';

const NEAR = 0.1;
const PHASE_GAP = 1.7;
const GLOW_SIZE = 9;
const GLOW_LIFT = 0.02;
const PART_LIFT = 0.005;
// Toys are built for a generic plate and print height; part placement fits them to each bed.
const TOY_PLATE = { minX: 0, minY: 0, sizeX: 256, sizeY: 256 } as const;
const TOY_HEIGHT = 256;
const EXTRA_ROWS_PX = 120;
const MARKS = { x0: -26, x1: 26, z0: -38, z1: 12, step: 1.8 } as const;

/** How a part stands on a bed: eased or exact progress; toys also sit aside, shrink and hop. */
export interface PartShow {
  model: PartModel;
  colour: Rgb | null;
  progress: number;
  exact: boolean;
  /** Along the printer's x (scene units). */
  offset?: number;
  shrink?: number;
  hop?: number;
}

interface ShapeAssets {
  spec: ShapeSpec;
  body: THREE.BufferGeometry;
  edges: THREE.BufferGeometry;
  glass: THREE.BufferGeometry | null;
  bar: THREE.BufferGeometry;
  barEdges: THREE.BufferGeometry;
  head: THREE.BufferGeometry;
  headEdges: THREE.BufferGeometry;
  pick: THREE.BufferGeometry;
  pickCentre: THREE.Vector3;
}

interface PrinterNode {
  view: PrinterView;
  assets: ShapeAssets;
  uniforms: PrinterUniforms;
  materials: THREE.Material[];
  group: THREE.Group;
  gantry: THREE.Group;
  head: THREE.Group;
  hot: THREE.Points;
  part: THREE.Mesh;
  pick: THREE.Mesh;
  motion: PrinterMotion;
  show: PartShow | null;
  /** A part shown on a free bed in place of a print of its own (a toy). */
  visitor: PartShow | null;
  scale: number;
}

export interface ShaderFailure {
  material: string;
  log: string;
}

function edgeGeometry(edges: readonly Edge[]): THREE.BufferGeometry {
  const starts = new Float32Array(edges.length * 12);
  const ends = new Float32Array(edges.length * 12);
  const corners = new Float32Array(edges.length * 8);
  const rises = new Float32Array(edges.length * 8);
  const indices: number[] = [];
  edges.forEach((edge, e) => {
    const CORNERS = [
      [0, -1],
      [0, 1],
      [1, 1],
      [1, -1],
    ] as const;
    CORNERS.forEach(([end, side], c) => {
      const v = e * 4 + c;
      starts.set(edge.a, v * 3);
      ends.set(edge.b, v * 3);
      corners.set([end, side], v * 2);
      rises.set([edge.riseA, edge.riseB], v * 2);
    });
    indices.push(e * 4, e * 4 + 1, e * 4 + 2, e * 4, e * 4 + 2, e * 4 + 3);
  });
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(starts, 3));
  geometry.setAttribute('aEnd', new THREE.BufferAttribute(ends, 3));
  geometry.setAttribute('aCorner', new THREE.BufferAttribute(corners, 2));
  geometry.setAttribute('aRise', new THREE.BufferAttribute(rises, 2));
  geometry.setIndex(indices);
  return geometry;
}

function bodyGeometry(boxes: readonly Box[]): THREE.BufferGeometry {
  const { positions, kinds, rises } = boxTriangles(boxes);
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setAttribute('aKind', new THREE.BufferAttribute(kinds, 1));
  geometry.setAttribute('aRise', new THREE.BufferAttribute(rises, 1));
  return geometry;
}

function buildAssets(spec: ShapeSpec): ShapeAssets {
  const { bar, head } = gantryBoxes(spec);
  const pick = pickBounds(spec);
  const size = [0, 1, 2].map((k) => pick.max[k]! - pick.min[k]!);
  const glass = spec.chamber ? new THREE.BoxGeometry(...([0, 1, 2].map((k) => spec.chamber!.max[k]! - spec.chamber!.min[k]!) as [number, number, number])) : null;
  glass?.translate(...([0, 1, 2].map((k) => (spec.chamber!.max[k]! + spec.chamber!.min[k]!) / 2) as [number, number, number]));
  return {
    spec,
    body: bodyGeometry(spec.boxes),
    edges: edgeGeometry([...uniqueEdges(spec.boxes), ...footprintEdges(spec)]),
    glass,
    bar: bodyGeometry([bar]),
    barEdges: edgeGeometry(uniqueEdges([bar])),
    head: bodyGeometry([head]),
    headEdges: edgeGeometry(uniqueEdges([head])),
    pick: new THREE.BoxGeometry(size[0], size[1], size[2]),
    pickCentre: new THREE.Vector3(...[0, 1, 2].map((k) => (pick.max[k]! + pick.min[k]!) / 2)),
  };
}

/** A square in each canvas corner: position is the corner's side (±1 on x and y), uv how far in. */
function cornersGeometry(): THREE.BufferGeometry {
  const sides = [-1, 1].flatMap((x) => [-1, 1].map((y) => [x, y] as const));
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(sides.flatMap(([x, y]) => [x, y, 0, x, y, 0, x, y, 0, x, y, 0])), 3));
  geometry.setAttribute('uv', new THREE.BufferAttribute(new Float32Array(sides.flatMap(() => [0, 0, 1, 0, 1, 1, 0, 1])), 2));
  geometry.setIndex(sides.flatMap((_, k) => [0, 1, 2, 0, 2, 3].map((v) => k * 4 + v)));
  return geometry;
}

function partGeometry(model: PartModel): THREE.BufferGeometry {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(model.positions, 3));
  geometry.setAttribute('normal', new THREE.BufferAttribute(model.normals, 3));
  geometry.setAttribute('aMoment', new THREE.BufferAttribute(model.moments, 1));
  geometry.setIndex(new THREE.BufferAttribute(model.indices, 1));
  return geometry;
}

const setRgb = (target: THREE.Vector3, rgb: Rgb | null) => target.set(...(rgb ?? ([0, 0, 0] as const)));

/** The state a view is drawn in: a printer muted only for being off production is drawn idle. */
const drawnState = (view: PrinterView) => (view.state === 'muted' && view.isOffProduction ? 'idle' : view.state);

/** Free for a toy: nothing of its own on a bed known clear, idle (or muted only for being off production). */
const hasJob = (view: PrinterView) => view.state === 'printing' || view.state === 'paused';

export class WorkshopRenderer {
  private readonly renderer: THREE.WebGLRenderer;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(CAMERA_FOV_DEG, 1, NEAR, 400);
  private readonly raycaster = new THREE.Raycaster();
  private readonly fieldTexture: THREE.DataTexture;
  private readonly view: ViewUniforms;
  private readonly field: FieldUniforms;
  private readonly floorUniforms: FloorUniforms;
  private readonly floor: THREE.Points;
  private readonly marks: THREE.Points;
  private readonly corners: THREE.Mesh;
  private readonly cornerUniforms: CornerUniforms;
  private readonly glowGeometry: THREE.PlaneGeometry;
  private readonly hotGeometry: THREE.BufferGeometry;
  private readonly shapes = new Map<Shape, ShapeAssets>();
  private readonly partGeometries = new Map<PartModel, THREE.BufferGeometry>();
  private readonly nodes = new Map<string, PrinterNode>();
  /** Printer ids in list order: the first twelve are the floor's pads. */
  private order: string[] = [];
  private readonly rack = new RackModel();
  private readonly ripples: (Ripple | null)[] = Array.from({ length: MAX_RIPPLES }, () => null);
  private readonly contextLost = new Set<() => void>();
  private readonly shaderError = new Set<(failure: ShaderFailure) => void>();
  private readonly onLost = (event: Event) => {
    event.preventDefault();
    for (const listener of this.contextLost) listener();
  };
  private nextRipple = 0;
  private created = 0;
  private look: Look = 'contour';
  private solid = 0;
  private still = false;
  private quality = 0;
  private fieldTime = 0;
  private width = 1;
  private height = 1;
  private pixelRatio = 1;

  constructor(private readonly canvas: HTMLCanvasElement) {
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: false, alpha: true, premultipliedAlpha: true, powerPreference: 'low-power' });
    this.renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    this.renderer.toneMapping = THREE.NoToneMapping;
    this.renderer.setClearColor(0x000000, 0);
    this.renderer.debug.onShaderError = (gl, program, vertex, fragment) => this.reportShader(gl, program, vertex, fragment);
    canvas.addEventListener('webglcontextlost', this.onLost);

    this.fieldTexture = new THREE.DataTexture(noiseTable(), FIELD_SIZE, FIELD_SIZE, THREE.RedFormat, THREE.FloatType);
    this.fieldTexture.minFilter = THREE.NearestFilter;
    this.fieldTexture.magFilter = THREE.NearestFilter;
    this.fieldTexture.generateMipmaps = false;
    this.fieldTexture.needsUpdate = true;

    this.view = { uViewport: { value: new THREE.Vector2(1, 1) }, uPixelRatio: { value: 1 }, uNear: { value: NEAR } };
    this.field = {
      uField: { value: this.fieldTexture },
      uTime: { value: 0 },
      uFlows: { value: new THREE.Vector4() },
      uPads: { value: Array.from({ length: MAX_PADS }, () => new THREE.Vector4()) },
      uPadCount: { value: 0 },
      uBump: { value: new THREE.Vector3() },
      uRipples: { value: Array.from({ length: MAX_RIPPLES }, () => new THREE.Vector4()) },
    };
    this.floorUniforms = { ...this.field, ...this.view, uStep: { value: 2 }, uInverseViewProjection: { value: new THREE.Matrix4() } };
    this.floor = new THREE.Points(new THREE.BufferGeometry(), floorMaterial(this.floorUniforms));
    this.floor.frustumCulled = false;
    this.floor.renderOrder = ORDER.floor;
    this.scene.add(this.floor);

    const marks: number[] = [];
    for (let x = MARKS.x0; x <= MARKS.x1 + 1e-6; x += MARKS.step) for (let z = MARKS.z0; z <= MARKS.z1 + 1e-6; z += MARKS.step) marks.push(x, 0, z);
    const markGeometry = new THREE.BufferGeometry();
    markGeometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(marks), 3));
    this.marks = new THREE.Points(markGeometry, marksMaterial({ ...this.field, ...this.view }));
    this.marks.frustumCulled = false;
    this.marks.renderOrder = ORDER.floor;
    this.scene.add(this.marks);

    this.cornerUniforms = { ...this.view, uCorner: { value: 0 } };
    this.corners = new THREE.Mesh(cornersGeometry(), cornersMaterial(this.cornerUniforms));
    this.corners.frustumCulled = false;
    this.corners.renderOrder = ORDER.corners;
    this.corners.visible = false;
    this.scene.add(this.corners);

    this.glowGeometry = new THREE.PlaneGeometry(GLOW_SIZE, GLOW_SIZE);
    this.glowGeometry.rotateX(-Math.PI / 2);
    this.glowGeometry.translate(0, GLOW_LIFT, 0);
    this.scene.add(this.rack.object);
    this.hotGeometry = new THREE.BufferGeometry();
    this.hotGeometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array([0, -HEAD.below - HEAD.nozzle, 0]), 3));
  }

  private reportShader(gl: WebGLRenderingContext, program: WebGLProgram, vertex: WebGLShader, fragment: WebGLShader) {
    const source = gl.getShaderSource(vertex) ?? '';
    const material = /#define SHADER_NAME (\S+)/.exec(source)?.[1] ?? '';
    const log = [gl.getProgramInfoLog(program), gl.getShaderInfoLog(vertex), gl.getShaderInfoLog(fragment)]
      .map((text) => text?.trim())
      .filter(Boolean)
      .join('\n');
    for (const listener of this.shaderError) listener({ material, log });
  }

  /** Called when the graphics context is lost. */
  onContextLost(listener: () => void): () => void {
    this.contextLost.add(listener);
    return () => this.contextLost.delete(listener);
  }

  /** Called with the material's name and the logs when a shader does not build. */
  onShaderError(listener: (failure: ShaderFailure) => void): () => void {
    this.shaderError.add(listener);
    return () => this.shaderError.delete(listener);
  }

  /** The canvas size in CSS px and the device pixel ratio (at most 2). */
  resize(width: number, height: number, pixelRatio: number) {
    this.width = Math.max(1, width);
    this.height = Math.max(1, height);
    this.pixelRatio = Math.min(2, Math.max(0.5, pixelRatio || 1));
    this.renderer.setPixelRatio(this.pixelRatio);
    this.renderer.setSize(this.width, this.height, false);
    this.camera.aspect = this.width / this.height;
    this.camera.updateProjectionMatrix();
    this.view.uViewport.value.set(this.width, this.height);
    this.view.uPixelRatio.value = this.pixelRatio;
  }

  /** The radius (CSS px) of the canvas's rounded corners: what is drawn outside them is cleared. */
  setCorner(radius: number) {
    this.cornerUniforms.uCorner.value = radius;
    this.corners.visible = radius > 0;
  }

  aspect(): number {
    return this.camera.aspect;
  }

  /** Places the camera; `roll` turns it about its view axis, `shift` moves the projection centre by that many px. */
  setCamera(position: Point, target: Point, roll: number, shift: number) {
    if (Math.abs(shift) < 0.01) this.camera.clearViewOffset();
    else this.camera.setViewOffset(this.width, this.height, shift, 0, this.width, this.height);
    this.camera.position.set(position.x, position.y, position.z);
    this.camera.lookAt(target.x, target.y, target.z);
    if (roll) this.camera.rotateZ(roll);
    this.camera.updateMatrixWorld();
  }

  setLook(look: Look) {
    this.look = look;
  }

  /** A still scene draws every eased value at its goal. */
  setStill(still: boolean) {
    this.still = still;
  }

  /** Quality level 0..3: each level widens the floor's point step by a pixel. */
  setQuality(level: number) {
    this.quality = Math.max(0, Math.min(MAX_LEVEL, Math.round(level)));
  }

  /** The floor's point step in CSS px. */
  floorStep(): number {
    return floorStep(this.width, this.quality);
  }

  /** The pointer's bump on the floor (world x, z) and its amplitude. */
  setPointer(x: number, z: number, amplitude: number) {
    this.field.uBump.value.set(x, z, amplitude);
  }

  /** A ripple from a floor point, starting now; the oldest of six gives way. */
  addRipple(x: number, z: number, strength: number) {
    this.ripples[this.nextRipple] = { x, z, start: this.fieldTime, strength };
    this.nextRipple = (this.nextRipple + 1) % MAX_RIPPLES;
  }

  setPrinters(views: readonly PrinterView[]) {
    const seen = new Set<string>();
    for (const view of views) {
      seen.add(view.id);
      const node = this.nodes.get(view.id);
      if (node && node.view.shape === view.shape) node.view = view;
      else {
        if (node) this.remove(node);
        this.add(view);
      }
    }
    for (const [id, node] of this.nodes) if (!seen.has(id)) this.remove(node);
    this.order = views.map((view) => view.id);
    for (const node of this.nodes.values()) this.placePrinter(node);
    this.releaseParts();
  }

  private assets(shape: Shape): ShapeAssets {
    let assets = this.shapes.get(shape);
    if (!assets) {
      assets = buildAssets(SHAPES[shape]);
      this.shapes.set(shape, assets);
    }
    return assets;
  }

  private add(view: PrinterView) {
    const assets = this.assets(view.shape);
    const { spec } = assets;
    const uniforms = printerUniforms();
    const paints = SHAPE_PAINTS[view.shape];
    setRgb(uniforms.uBody.value, paints.body);
    setRgb(uniforms.uLight.value, paints.light);
    setRgb(uniforms.uFrame.value, paints.frame);
    setRgb(uniforms.uInner.value, paints.inner);
    setRgb(uniforms.uPlate.value, paints.plate);
    setRgb(uniforms.uLamp.value, paints.lamp);
    uniforms.uGloss.value = paints.gloss;
    uniforms.uModelHeight.value = spec.height;
    uniforms.uSweep.value = fnv1a(view.id) / 4294967296;

    const body = bodyMaterial(uniforms);
    const edge = edgeMaterial(uniforms, this.view);
    const glow = glowMaterial(uniforms);
    const hot = hotMaterial(uniforms, this.view);
    const partShader = partMaterial(uniforms);
    const materials: THREE.Material[] = [body, edge, glow, hot, partShader];
    const mesh = (geometry: THREE.BufferGeometry, material: THREE.Material, order: number) => {
      const m = new THREE.Mesh(geometry, material);
      m.renderOrder = order;
      m.frustumCulled = material !== edge;
      return m;
    };

    const group = new THREE.Group();
    group.add(mesh(assets.body, body, ORDER.body), mesh(assets.edges, edge, ORDER.edge), mesh(this.glowGeometry, glow, ORDER.glow));
    if (assets.glass) {
      const glass = glassMaterial(uniforms);
      materials.push(glass);
      group.add(mesh(assets.glass, glass, ORDER.glass));
    }
    const gantry = new THREE.Group();
    gantry.add(mesh(assets.bar, body, ORDER.body), mesh(assets.barEdges, edge, ORDER.edge));
    const head = new THREE.Group();
    const hotPoint = new THREE.Points(this.hotGeometry, hot);
    hotPoint.renderOrder = ORDER.hot;
    hotPoint.frustumCulled = false;
    head.add(mesh(assets.head, body, ORDER.body), mesh(assets.headEdges, edge, ORDER.edge), hotPoint);
    const part = mesh(new THREE.BufferGeometry(), partShader, ORDER.part);
    part.visible = false;
    const pickMaterial = new THREE.MeshBasicMaterial({ visible: false });
    materials.push(pickMaterial);
    const pick = new THREE.Mesh(assets.pick, pickMaterial);
    pick.position.copy(assets.pickCentre);
    pick.userData.id = view.id;
    group.add(gantry, head, part, pick);
    this.scene.add(group);

    this.nodes.set(view.id, {
      view,
      assets,
      uniforms,
      materials,
      group,
      gantry,
      head,
      hot: hotPoint,
      part,
      pick,
      motion: restingMotion(spec, view.hover, this.created++ * PHASE_GAP),
      show: null,
      visitor: null,
      scale: 1,
    });
  }

  private placePrinter(node: PrinterNode) {
    const { view, uniforms } = node;
    node.group.position.set(view.x, 0, view.z);
    node.group.rotation.y = view.yaw;
    node.group.updateMatrixWorld(true);
    const state = drawnState(view);
    setRgb(uniforms.uStateTint.value, STATE_TINTS[STATE_ID[state]]!);
    uniforms.uMuted.value = state === 'muted' ? 1 : 0;
    uniforms.uTint.value = state === 'muted' || state === 'idle' ? 0 : 1;
    const lamp = node.assets.spec.lamp;
    if (lamp) uniforms.uLampPos.value.set(...lamp).applyMatrix4(node.group.matrixWorld);
    const model = hasJob(view) ? partModelOf(view.part) : null;
    if (!isFreeForShow(view)) node.visitor = null;
    this.showPart(node, model ? { model, colour: rgbOf(view.partColor), progress: view.progress, exact: false } : node.visitor);
  }

  /** Shows a part on a free printer's bed (a toy), or takes it away; a printer that is not free shows none. */
  showOnBed(id: string, show: PartShow | null) {
    const node = this.nodes.get(id);
    if (!node) return;
    node.visitor = show;
    this.placePrinter(node);
    this.releaseParts();
  }

  /** A toy on a free printer's bed: `progress` of its pretend print, `leaving` of its way off. */
  showToy(id: string, toy: Toy, progress: number, leaving: number) {
    const views = [...this.nodes.values()].map((n) => n.view);
    const place = toyPlacement(toySide(views, id), leaving);
    this.showOnBed(id, {
      model: toyModel(toy, TOY_PLATE, TOY_HEIGHT),
      colour: rgbOf(TOY_COLOURS[toy]),
      progress,
      exact: true,
      offset: place.x,
      shrink: place.scale,
      hop: place.lift,
    });
  }

  hideToy(id: string) {
    this.showOnBed(id, null);
  }

  setRack(stock: RackStock | null, spot: RackSpot | null) {
    this.rack.object.visible = stock !== null && spot !== null && !this.rack.hasFailed();
    if (stock && spot) this.rack.setStock(stock, spot);
  }

  setRackHovered(hover: RackHover) {
    this.rack.setHovered(hover);
  }

  /** Reduced motion or a still scene: the rack's animations settle at once. */
  setRackReduced(flag: boolean) {
    this.rack.setReduced(flag);
  }

  /** A rack spool's top in the scene, or null. */
  rackSpoolTop(code: string) {
    return this.rack.object.visible ? this.rack.spoolTop(code) : null;
  }

  isRackBusy(): boolean {
    return this.rack.object.visible && this.rack.isBusy();
  }

  onRackFailed(listener: RackFailure): () => void {
    return this.rack.onFailed(listener);
  }

  /** Shows a part model on a printer's bed (or none); the one way parts and toys reach a bed. */
  private showPart(node: PrinterNode, show: PartShow | null) {
    const before = node.show?.model ?? null;
    node.show = show;
    node.part.visible = show !== null;
    if (!show) return;
    const { spec } = node.assets;
    const { model } = show;
    if (model !== before) {
      let geometry = this.partGeometries.get(model);
      if (!geometry) {
        geometry = partGeometry(model);
        this.partGeometries.set(model, geometry);
      }
      node.part.geometry = geometry;
      node.motion.shown = show.exact ? show.progress : 0;
    }
    node.scale = partScale(spec, model);
    const shrink = show.shrink ?? 1;
    const scale = node.scale * shrink;
    const plateX = model.plate.minX + model.plate.sizeX / 2;
    const plateY = model.plate.minY + model.plate.sizeY / 2;
    // Model z is up and its y runs to the back: turned upright, its y becomes −z.
    node.part.rotation.set(-Math.PI / 2, 0, 0);
    node.part.scale.setScalar(scale);
    node.part.position.set((show.offset ?? 0) - plateX * scale, spec.bedHeight + PART_LIFT + (show.hop ?? 0), plateY * scale);
    const { uniforms } = node;
    setRgb(uniforms.uPartColour.value, show.colour);
    uniforms.uPartKnown.value = show.colour ? 1 : 0;
    uniforms.uPartTop.value = Math.max(model.max[2], 1);
  }

  /** Drops part geometry no printer shows any more. */
  private releaseParts() {
    const used = new Set([...this.nodes.values()].map((node) => node.show?.model));
    for (const [model, geometry] of this.partGeometries)
      if (!used.has(model)) {
        geometry.dispose();
        this.partGeometries.delete(model);
      }
  }

  private remove(node: PrinterNode) {
    this.scene.remove(node.group);
    for (const material of node.materials) material.dispose();
    this.nodes.delete(node.view.id);
  }

  /** Draws a frame at field time `fieldTime` (s), `dt` s after the last one. */
  render(fieldTime: number, dt: number) {
    const time = ((fieldTime % FIELD_TIME_WRAP) + FIELD_TIME_WRAP) % FIELD_TIME_WRAP;
    if (time < this.fieldTime) this.ripples.fill(null);
    this.fieldTime = time;
    this.solid = stepSolid(this.solid, this.look === 'model', this.still, dt);

    let pads = 0;
    for (const id of this.order) {
      const node = this.nodes.get(id)!;
      this.stepPrinter(node, dt);
      if (pads < MAX_PADS) {
        this.field.uPads.value[pads]!.set(node.view.x, node.view.z, STATE_ID[drawnState(node.view)], node.motion.hover.value);
        pads++;
      }
    }
    this.field.uPadCount.value = pads;
    this.field.uTime.value = time;
    this.field.uFlows.value.fromArray(layerFlows(time));
    this.ripples.forEach((ripple, k) => this.field.uRipples.value[k]!.set(ripple?.x ?? 0, ripple?.z ?? 0, ripple?.start ?? 0, ripple?.strength ?? 0));
    this.placeFloor();
    if (this.rack.object.visible) {
      this.rack.setSolid(this.solid);
      this.rack.setView(this.width * this.pixelRatio, this.height * this.pixelRatio, this.pixelRatio);
      this.rack.step(dt, time);
    }
    this.renderer.render(this.scene, this.camera);
  }

  private stepPrinter(node: PrinterNode, dt: number) {
    const { view, uniforms, assets, show } = node;
    const part = show ? { model: show.model, scale: node.scale, progress: show.progress, exact: show.exact } : null;
    const { motion, hot } = stepMotion(node.motion, {
      spec: assets.spec,
      hover: view.hover,
      printing: view.state === 'printing',
      jobProgress: hasJob(view) ? view.progress : 0,
      part,
      still: this.still,
      dt,
    });
    node.motion = motion;
    uniforms.uHover.value = motion.hover.value;
    uniforms.uSolid.value = this.solid;
    uniforms.uAlpha.value = 1 + (0.42 - 1) * this.solid;
    uniforms.uTime.value = this.fieldTime;
    uniforms.uProgress.value = motion.shown;
    node.gantry.position.set(0, motion.gantryY!, motion.headZ);
    node.head.position.set(motion.headX, motion.gantryY!, motion.headZ);
    node.hot.visible = hot;
  }

  private placeFloor() {
    const step = this.floorStep();
    const columns = Math.ceil(this.width / step);
    const rows = Math.ceil((this.height + EXTRA_ROWS_PX) / step);
    const cells = columns * rows;
    const geometry = this.floor.geometry;
    const position = geometry.getAttribute('position') as THREE.BufferAttribute | undefined;
    if (!position || position.count < cells) {
      geometry.dispose();
      const grown = new THREE.BufferGeometry();
      grown.setAttribute('position', new THREE.BufferAttribute(new Uint8Array(cells), 1));
      // The cells are placed in the shader; this sphere only gives the draw sorting a centre.
      grown.boundingSphere = new THREE.Sphere(new THREE.Vector3(), 1);
      this.floor.geometry = grown;
    }
    const inverse = this.floorUniforms.uInverseViewProjection.value.multiplyMatrices(this.camera.projectionMatrix, this.camera.matrixWorldInverse).invert();
    // The cell index is the vertex id, so a draw that starts below the horizon shades the same cells as before.
    const first = firstFloorRow(inverse, this.width, this.height, step, rows) * columns;
    this.floor.geometry.setDrawRange(first, cells - first);
    this.floorUniforms.uStep.value = step;
  }

  /** Screen position of a scene point in canvas px. */
  project(x: number, y: number, z: number): { x: number; y: number; behind: boolean } {
    const point = new THREE.Vector3(x, y, z).project(this.camera);
    return { x: ((point.x + 1) / 2) * this.width, y: ((1 - point.y) / 2) * this.height, behind: point.z > 1 };
  }

  private rayAt(x: number, y: number) {
    this.raycaster.setFromCamera(new THREE.Vector2((x / this.width) * 2 - 1, -(y / this.height) * 2 + 1), this.camera);
    return this.raycaster.ray;
  }

  /** The printer under a canvas point (CSS px), if any. */
  pick(x: number, y: number): string | null {
    this.rayAt(x, y);
    const hits = this.raycaster.intersectObjects(
      [...this.nodes.values()].map((n) => n.pick),
      false,
    );
    return (hits[0]?.object.userData.id as string | undefined) ?? null;
  }

  /** The nearest of the printers, spools and rack units under a canvas point (CSS px). */
  pickAny(x: number, y: number): { kind: 'printer'; id: string } | Exclude<RackHover, null> | null {
    const ray = this.rayAt(x, y);
    const printer = this.raycaster.intersectObjects(
      [...this.nodes.values()].map((n) => n.pick),
      false,
    )[0];
    const rack = this.rack.object.visible ? this.rack.pick(ray) : null;
    if (rack && (!printer || rack.distance < printer.distance)) return rack.hover;
    return printer ? { kind: 'printer', id: printer.object.userData.id as string } : null;
  }

  /** The floor point under a canvas point, or null when the ray misses the floor. */
  floorPoint(x: number, y: number): { x: number; z: number } | null {
    const ray = this.rayAt(x, y);
    if (ray.direction.y >= -0.00001) return null;
    const at = ray.at(-ray.origin.y / ray.direction.y, new THREE.Vector3());
    return { x: at.x, z: at.z };
  }

  /** Distance from the camera to a floor point. */
  distanceTo(x: number, z: number): number {
    return this.camera.position.distanceTo(new THREE.Vector3(x, 0, z));
  }

  /** The floor's noise height (field units) at a floor point now: the two noise layers alone. */
  probeHeight(x: number, z: number): number {
    return baseHeight(x, z, this.fieldTime);
  }

  dispose() {
    this.canvas.removeEventListener('webglcontextlost', this.onLost);
    this.contextLost.clear();
    this.shaderError.clear();
    for (const node of [...this.nodes.values()]) this.remove(node);
    this.rack.dispose();
    for (const assets of this.shapes.values())
      for (const geometry of [assets.body, assets.edges, assets.glass, assets.bar, assets.barEdges, assets.head, assets.headEdges, assets.pick]) geometry?.dispose();
    this.shapes.clear();
    for (const geometry of this.partGeometries.values()) geometry.dispose();
    this.partGeometries.clear();
    for (const object of [this.floor, this.marks, this.corners]) {
      object.geometry.dispose();
      (object.material as THREE.Material).dispose();
    }
    this.glowGeometry.dispose();
    this.hotGeometry.dispose();
    this.fieldTexture.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
  }
}
