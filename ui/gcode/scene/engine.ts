// The scene's renderer, camera and render loop. React hands it inputs; it draws
// only when something changed or moves, and not at all while out of sight.
import {
  AmbientLight,
  BufferGeometry,
  DirectionalLight,
  Float32BufferAttribute,
  Group,
  InstancedBufferAttribute,
  LineSegments,
  Mesh,
  PerspectiveCamera,
  PMREMGenerator,
  Scene,
  SRGBColorSpace,
  WebGLRenderer,
  type ShaderMaterial,
} from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { BedObjects, NozzleMarker, type BedInputs } from './bedObjects';
import {
  add,
  blendPose,
  framedPose,
  navigationLimits,
  reframeOf,
  scale,
  viewShift,
  REFRAME_SECONDS,
  FOV_DEG,
  type CameraPose,
  type FrameRequest,
  type NavigationLimits,
  type Viewport,
} from './framing';
import {
  applyMotion,
  AutoRotateGate,
  AUTO_TURN_SECONDS,
  isStill,
  mouseZoomAmount,
  NO_MOTION,
  stepMotion,
  trackpadZoomAmount,
  WheelClassifier,
  wheelPixels,
  type Motion,
} from './orbit';
import { BEAD_WIDTH, toolSlotOf, type SegmentBuffer, type Visibility } from './segments';
import { beadMaterial, beadTemplate, FAR, splitUniforms, travelMaterial } from './shaders';

const MAX_PIXEL_RATIO = 1.5;
const DRAG_START_PX = 3;
const OFFSCREEN_MARGIN_PX = 200;
const FRAME_MS = 1000 / 60;

export interface Looks {
  brightness: number;
  ambient: number | null;
  activeLayer: number | null;
}

type Drag = { mode: 'rotate' | 'pan'; x: number; y: number; started: boolean; id: number };

export class SceneEngine {
  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera = new PerspectiveCamera(FOV_DEG, 1, 0.5, 4000);
  /** Model coordinates: millimetres with Z up. */
  private readonly root = new Group();
  private readonly uniforms = splitUniforms(BEAD_WIDTH);
  private readonly bed = new BedObjects();
  private readonly nozzle = new NozzleMarker();
  private readonly template = beadTemplate();
  private beads: { solid: Mesh; ghost: Mesh; geometry: BufferGeometry; colour: InstancedBufferAttribute } | null = null;
  private travel: LineSegments | null = null;
  private travelShown = false;
  private ghostShown = false;
  private viewport: Viewport = { width: 0, height: 0, insets: { left: 0, right: 0 } };
  private request: FrameRequest | null = null;
  private placed: FrameRequest | null = null;
  private pose: CameraPose | null = null;
  private ease: { from: CameraPose; start: number } | null = null;
  private limits: NavigationLimits = navigationLimits(1, 220, 100);
  private pending: Motion = NO_MOTION;
  private readonly gate = new AutoRotateGate();
  private readonly wheel = new WheelClassifier(navigator.userAgent);
  private drag: Drag | null = null;
  private frameId = 0;
  private lastFrame = 0;
  private dirty = true;
  private onScreen = true;
  autoRotate = true;
  alwaysRender = false;
  reducedMotion = false;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly canvas: HTMLCanvasElement) {
    this.renderer = new WebGLRenderer({ canvas, antialias: true, alpha: true });
    this.renderer.outputColorSpace = SRGBColorSpace;
    this.renderer.setClearColor(0x000000, 0);
    this.root.rotation.x = -Math.PI / 2;
    this.root.add(this.bed.group, this.nozzle.group);
    this.scene.add(this.root);
    const key = new DirectionalLight(0xfff0dc, 1.6);
    key.position.set(200, 400, 250);
    const fill = new DirectionalLight(0xd6e4ff, 0.6);
    fill.position.set(-300, 200, -150);
    this.scene.add(new AmbientLight(0xffffff, 0.25), key, fill);
    const pmrem = new PMREMGenerator(this.renderer);
    this.scene.environment = pmrem.fromScene(new RoomEnvironment(), 0.04).texture;
    this.scene.environmentIntensity = 0.35;
    pmrem.dispose();
    this.listen();
  }

  // ---- inputs

  setModel(buffer: SegmentBuffer, model: ToolpathModel): void {
    this.disposeToolpath();
    if (buffer.count > 0) {
      const geometry = this.template.clone();
      const colour = new InstancedBufferAttribute(buffer.colour, 3, true);
      geometry.setAttribute('aStart', new InstancedBufferAttribute(buffer.start, 3));
      geometry.setAttribute('aEnd', new InstancedBufferAttribute(buffer.end, 3));
      geometry.setAttribute('aColor', colour);
      geometry.setAttribute('aHeight', new InstancedBufferAttribute(buffer.height, 1));
      geometry.setAttribute('aLayer', new InstancedBufferAttribute(buffer.layer, 1));
      geometry.setAttribute('aOrder', new InstancedBufferAttribute(buffer.order, 1));
      geometry.setAttribute('aTool', new InstancedBufferAttribute(buffer.toolSlot, 1));
      geometry.instanceCount = buffer.count;
      const solid = new Mesh(geometry, beadMaterial(this.uniforms, false));
      const ghost = new Mesh(geometry, beadMaterial(this.uniforms, true));
      for (const mesh of [solid, ghost]) mesh.frustumCulled = false;
      ghost.renderOrder = 2;
      ghost.visible = this.ghostShown;
      this.beads = { solid, ghost, geometry, colour };
      this.root.add(solid, ghost);
    }
    this.travel = travelLines(model, this.uniforms);
    this.travel.visible = this.travelShown;
    this.root.add(this.travel);
    this.invalidate();
  }

  coloursChanged(): void {
    if (this.beads) this.beads.colour.needsUpdate = true;
    this.invalidate();
  }

  setVisibility(visibility: Visibility, showTravel: boolean): void {
    const u = this.uniforms;
    u.uLayerMin.value = Math.max(-FAR, visibility.layerMin);
    u.uLayerMax.value = Math.min(FAR, visibility.layerMax);
    u.uHidden.value = visibility.hiddenMask;
    u.uLimit.value = Math.min(FAR, visibility.printedLimit);
    this.ghostShown = visibility.ghost;
    this.travelShown = showTravel;
    if (this.beads) this.beads.ghost.visible = visibility.ghost;
    if (this.travel) this.travel.visible = showTravel;
    this.invalidate();
  }

  setLooks(looks: Looks): void {
    this.uniforms.uBrightness.value = looks.brightness;
    this.uniforms.uAmbient.value = looks.ambient ?? 0.52;
    this.uniforms.uActiveLayer.value = looks.activeLayer ?? -FAR;
    this.invalidate();
  }

  setBed(inputs: BedInputs): void {
    this.bed.build(inputs);
    this.invalidate();
  }

  setNozzle(nozzle: { x: number; y: number; z: number } | null, modelExtent: number): void {
    this.nozzle.place(nozzle, modelExtent);
    this.invalidate();
  }

  setLimits(limits: NavigationLimits): void {
    this.limits = limits;
    this.camera.far = limits.far;
    this.camera.updateProjectionMatrix();
  }

  /** Places or eases the camera when the framing request differs from the last one. */
  frame(request: FrameRequest): void {
    this.request = request;
    this.applyFrame(performance.now());
  }

  setViewport(width: number, height: number, insets: { left: number; right: number }): void {
    const ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
    this.viewport = { width, height, insets };
    if (width === 0 || height === 0) return;
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.setViewOffset(width, height, -viewShift(this.viewport), 0, width, height);
    this.applyFrame(performance.now());
    this.invalidate();
  }

  setOnScreen(onScreen: boolean): void {
    this.onScreen = onScreen;
    this.invalidate();
  }

  invalidate(): void {
    this.dirty = true;
    this.schedule();
  }

  dispose(): void {
    cancelAnimationFrame(this.frameId);
    for (const cleanup of this.cleanups) cleanup();
    this.disposeToolpath();
    this.bed.clear();
    this.nozzle.place(null, 0);
    this.template.dispose();
    this.scene.environment?.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
  }

  // ---- camera

  private applyFrame(now: number): void {
    const request = this.request;
    if (!request || this.viewport.width === 0 || this.viewport.height === 0) return;
    const kind = reframeOf(this.placed, request);
    this.placed = request;
    if (kind === 'none') return;
    const target = framedPose(request.direction, { target: request.target, extents: request.extents }, this.viewport);
    this.ease = kind === 'ease' && !this.reducedMotion && this.pose ? { from: this.pose, start: now } : null;
    this.pending = NO_MOTION;
    this.targetPose = target;
    if (!this.ease) this.pose = target;
    this.invalidate();
  }

  private targetPose: CameraPose | null = null;

  private pixelSize(): number {
    const distance = this.pose?.distance ?? 1;
    return (2 * distance * Math.tan(((FOV_DEG / 2) * Math.PI) / 180)) / Math.max(1, this.viewport.height);
  }

  private nudge(motion: Partial<Motion>): void {
    this.pending = { ...this.pending, ...Object.fromEntries(Object.entries(motion).map(([key, value]) => [key, (this.pending[key as keyof Motion] ?? 0) + (value ?? 0)])) };
    this.schedule();
  }

  private moveNow(motion: Partial<Motion>): void {
    if (!this.pose) return;
    this.pose = applyMotion(this.pose, { ...NO_MOTION, ...motion }, this.limits, this.pixelSize());
    this.invalidate();
  }

  private interact(): void {
    this.gate.interact(performance.now());
    if (this.ease && this.targetPose) {
      this.pose = blendPose(this.ease.from, this.targetPose, (performance.now() - this.ease.start) / (REFRAME_SECONDS * 1000));
      this.ease = null;
    }
  }

  // ---- loop

  private visible(): boolean {
    return this.alwaysRender || (this.onScreen && document.visibilityState !== 'hidden');
  }

  private schedule(): void {
    if (this.frameId === 0 && this.visible()) this.frameId = requestAnimationFrame(this.tick);
  }

  private readonly tick = (now: number): void => {
    this.frameId = 0;
    if (!this.visible() || !this.pose) return;
    const frames = this.lastFrame ? Math.min(10, (now - this.lastFrame) / FRAME_MS) : 1;
    this.lastFrame = now;
    let moving = false;
    if (this.ease && this.targetPose) {
      const t = (now - this.ease.start) / (REFRAME_SECONDS * 1000);
      this.pose = blendPose(this.ease.from, this.targetPose, t);
      if (t >= 1) this.ease = null;
      moving = true;
    }
    if (!isStill(this.pending)) {
      const { applied, remaining } = stepMotion(this.pending, frames);
      this.pose = applyMotion(this.pose, applied, this.limits, this.pixelSize());
      this.pending = remaining;
      moving = true;
    } else this.pending = NO_MOTION;
    const turning = this.gate.frame(now, this.autoRotate && !this.drag && !this.ease);
    if (turning) this.pose = applyMotion(this.pose, { ...NO_MOTION, azimuth: ((2 * Math.PI) / AUTO_TURN_SECONDS) * ((frames * FRAME_MS) / 1000) }, this.limits, this.pixelSize());
    if (this.dirty || moving || turning || this.gate.measuring) this.render();
    this.dirty = false;
    if (moving || turning || this.gate.measuring) this.schedule();
    else this.lastFrame = 0;
  };

  private render(): void {
    const pose = this.pose!;
    const eye = add(pose.target, scale(pose.direction, pose.distance));
    this.camera.position.set(...eye);
    this.camera.lookAt(...pose.target);
    this.bed.update(pose.distance);
    this.renderer.render(this.scene, this.camera);
  }

  // ---- input

  private on<K extends keyof HTMLElementEventMap>(type: K, handler: (event: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions): void {
    this.canvas.addEventListener(type, handler as EventListener, options);
    this.cleanups.push(() => this.canvas.removeEventListener(type, handler as EventListener, options));
  }

  private listen(): void {
    this.on('contextmenu', (event) => event.preventDefault());
    this.on('pointerdown', (event) => {
      const pan = event.button === 1 || (event.button === 0 && (event.ctrlKey || event.metaKey));
      if (event.button !== 0 && !pan) return;
      this.interact();
      this.drag = { mode: pan ? 'pan' : 'rotate', x: event.clientX, y: event.clientY, started: false, id: event.pointerId };
      this.canvas.setPointerCapture?.(event.pointerId);
    });
    this.on('pointermove', (event) => {
      const drag = this.drag;
      if (!drag || drag.id !== event.pointerId) return;
      const [dx, dy] = [event.clientX - drag.x, event.clientY - drag.y];
      if (!drag.started && Math.hypot(dx, dy) < DRAG_START_PX) return;
      drag.started = true;
      drag.x = event.clientX;
      drag.y = event.clientY;
      this.gate.interact(performance.now());
      if (drag.mode === 'rotate') {
        const perPx = (2 * Math.PI) / Math.max(1, this.viewport.height);
        this.nudge({ azimuth: dx * perPx, polar: dy * perPx });
      } else this.nudge({ panX: dx, panY: dy });
    });
    const end = (event: PointerEvent) => {
      if (this.drag?.id === event.pointerId) this.drag = null;
    };
    this.on('pointerup', end);
    this.on('pointercancel', end);
    this.on(
      'wheel',
      (event) => {
        event.preventDefault();
        this.interact();
        const device = this.wheel.classify(event, performance.now());
        const pixels = wheelPixels(event, this.viewport.height);
        if (device === 'mouse') this.nudge({ zoom: mouseZoomAmount(pixels.y) });
        else if (event.shiftKey && !event.ctrlKey) this.moveNow({ panX: -pixels.x, panY: -pixels.y });
        else this.moveNow({ zoom: trackpadZoomAmount(pixels.y) });
      },
      { passive: false },
    );
    let gesture = { scale: 1, rotation: 0 };
    const gestureStart = (event: Event) => {
      event.preventDefault();
      this.interact();
      gesture = { scale: 1, rotation: 0 };
    };
    const gestureChange = (event: Event) => {
      event.preventDefault();
      const { scale: now, rotation } = event as Event & { scale: number; rotation: number };
      if (!(now > 0)) return;
      this.moveNow({ zoom: -Math.log(now / gesture.scale), azimuth: ((rotation - gesture.rotation) * Math.PI) / 180 });
      gesture = { scale: now, rotation };
    };
    this.canvas.addEventListener('gesturestart', gestureStart);
    this.canvas.addEventListener('gesturechange', gestureChange);
    this.cleanups.push(() => {
      this.canvas.removeEventListener('gesturestart', gestureStart);
      this.canvas.removeEventListener('gesturechange', gestureChange);
    });
    const onVisibility = () => this.invalidate();
    document.addEventListener('visibilitychange', onVisibility);
    this.cleanups.push(() => document.removeEventListener('visibilitychange', onVisibility));
    const observer = new IntersectionObserver((entries) => this.setOnScreen(entries.some((entry) => entry.isIntersecting)), { rootMargin: `${OFFSCREEN_MARGIN_PX}px` });
    observer.observe(this.canvas);
    this.cleanups.push(() => observer.disconnect());
  }

  private disposeToolpath(): void {
    if (this.beads) {
      this.root.remove(this.beads.solid, this.beads.ghost);
      this.beads.geometry.dispose();
      (this.beads.solid.material as ShaderMaterial).dispose();
      (this.beads.ghost.material as ShaderMaterial).dispose();
      this.beads = null;
    }
    if (this.travel) {
      this.root.remove(this.travel);
      this.travel.geometry.dispose();
      (this.travel.material as ShaderMaterial).dispose();
      this.travel = null;
    }
  }
}

/** Travel moves as line pairs carrying the attributes the shaders hide them by. */
function travelLines(model: ToolpathModel, uniforms: ReturnType<typeof splitUniforms>): LineSegments {
  const lines = model.lines;
  let count = 0;
  for (let i = 1; i < lines.length; i++) if (lines[i].isTravel) count++;
  const position = new Float32Array(count * 6);
  const layer = new Float32Array(count * 2);
  const order = new Float32Array(count * 2);
  const tool = new Float32Array(count * 2);
  let n = 0;
  for (let i = 1; i < lines.length; i++) {
    const [from, to] = [lines[i - 1], lines[i]];
    if (!to.isTravel) continue;
    position.set([from.x, from.y, from.z, to.x, to.y, to.z], n * 6);
    layer.fill(to.layer, n * 2, n * 2 + 2);
    order.fill(i, n * 2, n * 2 + 2);
    tool.fill(toolSlotOf(to.tool), n * 2, n * 2 + 2);
    n++;
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(position, 3));
  geometry.setAttribute('aLayer', new Float32BufferAttribute(layer, 1));
  geometry.setAttribute('aOrder', new Float32BufferAttribute(order, 1));
  geometry.setAttribute('aTool', new Float32BufferAttribute(tool, 1));
  const travel = new LineSegments(geometry, travelMaterial(uniforms));
  travel.frustumCulled = false;
  return travel;
}
