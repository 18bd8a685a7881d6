// The workshop's three-dimensional scene: a glowing floor, one body per printer
// coloured by its state, and a camera that flies between the overview and the
// printers. Draws only while something moves.
import * as THREE from 'three';
import { closeUpPose, overviewPose, SHAPE_HEIGHT, SHAPE_SIZE, smoothStep, type Pose, type Vec3 } from '../layout';
import { nextStop, type NavAction } from '../navigation';
import type { Look } from '../storage';
import { STATE_LOOK, type PrinterView } from '../viewModel';


const SMOOTH_REST = 1.5;
const REST_STOP_S = 11;
const SMOOTH_LONG = 0.62;
const SMOOTH_SHORT = 0.46;
const ARRIVED = 0.004;
const DRAG_PX = 6;

interface PrinterNode {
  view: PrinterView;
  group: THREE.Group;
  pick: THREE.Mesh;
  body: THREE.Mesh;
  edges: THREE.LineSegments;
  part: THREE.Mesh;
}

export interface SceneCallbacks {
  onFocus: (id: string | null) => void;
  onFrame: () => void;
  onFailure: (error: unknown) => void;
}

interface Axis {
  value: number;
  velocity: number;
}

const axis = (value: number): Axis => ({ value, velocity: 0 });
const vec = (v: Vec3) => new THREE.Vector3(v.x, v.y, v.z);

/** A colour from a CSS colour text, its alpha as opacity. */
function tint(css: string): { color: THREE.Color; opacity: number } {
  const rgba = /rgba\((\d+),\s*(\d+),\s*(\d+),\s*([\d.]+)\)/.exec(css);
  if (rgba) return { color: new THREE.Color(`rgb(${rgba[1]},${rgba[2]},${rgba[3]})`), opacity: Number(rgba[4]) };
  return { color: new THREE.Color(css), opacity: 1 };
}

export class WorkshopScene {
  private readonly renderer: THREE.WebGLRenderer;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(30, 1, 0.1, 400);
  private readonly nodes = new Map<string, PrinterNode>();
  private readonly raycaster = new THREE.Raycaster();
  private views: PrinterView[] = [];
  private stops: Pose[] = [];
  private stop = 0;
  private lastFocused: string | null = null;
  private look: Look = 'contour';
  private position = { x: axis(0), y: axis(10), z: axis(20) };
  private target = { x: axis(0), y: axis(0), z: axis(0) };
  private longFlight = false;
  private sideInset = 0;
  private resting = false;
  private tourTime = 0;
  private shift = axis(0);
  private frame = 0;
  private dirty = true;
  private moving = false;
  private lastTime = 0;
  private press: { x: number; y: number } | null = null;
  private dragged = false;
  private readonly disposers: (() => void)[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly callbacks: SceneCallbacks,
  ) {
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: false, powerPreference: 'low-power' });
    this.renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    this.renderer.setClearColor(0x090b14, 1);
    this.scene.fog = new THREE.Fog(0x090b14, 30, 90);
    this.buildFloor();
    this.scene.add(new THREE.AmbientLight(0xffffff, 0.55));
    const key = new THREE.DirectionalLight(0xffffff, 1.1);
    key.position.set(6, 12, 10);
    this.scene.add(key);
    this.listen(canvas, 'webglcontextlost', (event) => {
      event.preventDefault();
      this.fail(new Error('контекст WebGL потерян'));
    });
    this.listen(canvas, 'pointerdown', (event) => this.onPointerDown(event as PointerEvent));
    this.listen(canvas, 'pointermove', (event) => this.onPointerMove(event as PointerEvent));
    this.listen(canvas, 'pointerup', (event) => this.onPointerUp(event as PointerEvent));
    const observer = new ResizeObserver(() => this.resize());
    observer.observe(canvas);
    this.disposers.push(() => observer.disconnect());
    this.resize();
    this.land(0);
    this.frame = requestAnimationFrame(this.tick);
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void) {
    target.addEventListener(type, handler);
    this.disposers.push(() => target.removeEventListener(type, handler));
  }

  private buildFloor() {
    const grid = new THREE.GridHelper(80, 80, 0x3a3d8a, 0x1c1f42);
    (grid.material as THREE.Material).transparent = true;
    (grid.material as THREE.Material).opacity = 0.55;
    this.scene.add(grid);
    const glow = new THREE.Mesh(
      new THREE.CircleGeometry(18, 64),
      new THREE.MeshBasicMaterial({ color: 0x24275e, transparent: true, opacity: 0.35, depthWrite: false }),
    );
    glow.rotation.x = -Math.PI / 2;
    glow.position.y = -0.01;
    this.scene.add(glow);
  }

  private fail(error: unknown) {
    cancelAnimationFrame(this.frame);
    this.callbacks.onFailure(error);
  }

  private readonly tick = (time: number) => {
    this.frame = requestAnimationFrame(this.tick);
    try {
      const dt = Math.min(0.1, this.lastTime ? (time - this.lastTime) / 1000 : 0);
      this.lastTime = time;
      const moving = this.step(dt);
      // One more frame once the camera arrives, so listeners see it still.
      if (!moving && !this.dirty && !this.moving) return;
      this.moving = moving;
      this.dirty = false;
      this.renderer.render(this.scene, this.camera);
      this.callbacks.onFrame();
    } catch (error) {
      this.fail(error);
    }
  };

  /** Eases the camera toward its goal; true while it still moves. */
  private step(dt: number): boolean {
    const goal = this.stops[this.stop] ?? this.stops[0];
    if (!goal) return false;
    if (this.resting) this.stepTour(dt);
    const smoothing = this.resting ? SMOOTH_REST : this.longFlight ? SMOOTH_LONG : SMOOTH_SHORT;
    let remaining = 0;
    const ease = (a: Axis, g: number) => {
      const next = smoothStep(a.value, a.velocity, g, smoothing, dt);
      a.value = next.value;
      a.velocity = next.velocity;
      remaining = Math.max(remaining, Math.abs(g - a.value) + Math.abs(a.velocity));
    };
    ease(this.position.x, goal.position.x);
    ease(this.position.y, goal.position.y);
    ease(this.position.z, goal.position.z);
    ease(this.target.x, goal.target.x);
    ease(this.target.y, goal.target.y);
    ease(this.target.z, goal.target.z);
    ease(this.shift, this.shiftGoal());
    this.applyShift();
    this.camera.position.set(this.position.x.value, this.position.y.value, this.position.z.value);
    this.camera.lookAt(this.target.x.value, this.target.y.value, this.target.z.value);
    return remaining > ARRIVED;
  }

  /** In rest mode the camera moves on to the next printer every 11 s, wrapping after the last. */
  private stepTour(dt: number) {
    const before = Math.floor(this.tourTime / REST_STOP_S);
    this.tourTime += dt;
    if (Math.floor(this.tourTime / REST_STOP_S) !== before && this.views.length > 0) this.aim(this.stop >= this.views.length ? 1 : this.stop + 1);
  }

  /** Rest mode: a slow tour from printer 1; leaving flies to the overview. */
  setResting(resting: boolean) {
    if (resting === this.resting) return;
    this.resting = resting;
    this.tourTime = 0;
    this.moving = true;
    if (resting) {
      if (this.views.length > 0) this.aim(1);
    } else this.aim(0);
    this.dirty = true;
  }

  /** Pixels the projection centre moves so the focused printer stays in the part the dock leaves free. */
  private shiftGoal(): number {
    if (this.sideInset <= 0 || this.resting) return 0;
    return Math.max(0, (Math.min(this.sideInset, this.canvas.clientWidth - 32) + 20) / 2);
  }

  private applyShift() {
    const width = this.canvas.clientWidth || 1;
    const height = this.canvas.clientHeight || 1;
    if (Math.abs(this.shift.value) < 0.01) this.camera.clearViewOffset();
    else this.camera.setViewOffset(width, height, this.shift.value, 0, width, height);
  }

  /** Width covered by a panel on the right. */
  setSideInset(px: number) {
    if (px === this.sideInset) return;
    this.sideInset = px;
    this.moving = true;
    this.dirty = true;
  }

  private resize() {
    const width = this.canvas.clientWidth || 1;
    const height = this.canvas.clientHeight || 1;
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.applyShift();
    this.camera.updateProjectionMatrix();
    this.rebuildStops();
  }

  private rebuildStops() {
    const ordered = [...this.views].sort((a, b) => a.stop - b.stop);
    this.stops = [overviewPose(this.views, this.camera.aspect), ...ordered.map((v) => closeUpPose(v, SHAPE_HEIGHT[v.shape]))];
    if (this.stop >= this.stops.length) this.stop = 0;
    this.dirty = true;
  }

  private land(stop: number) {
    const pose = this.stops[stop];
    if (!pose) return;
    this.stop = stop;
    this.position = { x: axis(pose.position.x), y: axis(pose.position.y), z: axis(pose.position.z) };
    this.target = { x: axis(pose.target.x), y: axis(pose.target.y), z: axis(pose.target.z) };
    this.step(0);
    this.dirty = true;
  }

  private focusedId(): string | null {
    return this.stop === 0 ? null : (this.views.find((v) => v.stop === this.stop)?.id ?? null);
  }

  private aim(stop: number) {
    const next = Math.max(0, Math.min(this.stops.length - 1, stop));
    if (next === this.stop) return;
    this.longFlight = next === 0 || this.stop === 0;
    this.stop = next;
    this.moving = true;
    const id = this.focusedId();
    if (id) this.lastFocused = id;
    this.dirty = true;
    this.callbacks.onFocus(id);
  }

  flyTo(id: string | null) {
    if (this.resting) return;
    if (id === null) return this.aim(0);
    const view = this.views.find((v) => v.id === id);
    if (view) this.aim(view.stop);
  }

  act(action: NavAction) {
    if (this.resting) return;
    const last = this.views.find((v) => v.id === this.lastFocused);
    const next = nextStop(this.stop, action, this.views.length, last?.stop ?? null);
    if (next !== null) this.aim(next);
  }

  /** Whether the camera is still on its way. */
  isFlying(): boolean {
    return this.moving;
  }

  focused(): string | null {
    return this.focusedId();
  }

  setLook(look: Look) {
    this.look = look;
    for (const node of this.nodes.values()) this.paint(node);
    this.dirty = true;
  }

  setViews(views: PrinterView[]) {
    const focused = this.focusedId();
    const first = this.views.length === 0;
    this.views = views;
    const seen = new Set<string>();
    for (const view of views) {
      seen.add(view.id);
      const node = this.nodes.get(view.id);
      if (node && node.view.shape === view.shape) {
        node.view = view;
        this.place(node);
      } else {
        if (node) this.remove(node);
        this.add(view);
      }
    }
    for (const [id, node] of this.nodes) if (!seen.has(id)) this.remove(node);
    this.rebuildStops();
    if (first && this.stop === 0) this.land(0);
    const still = focused ? views.find((v) => v.id === focused) : null;
    if (focused && !still) {
      this.aim(0);
    } else if (still) this.stop = still.stop;
  }

  private add(view: PrinterView) {
    const { width, depth } = SHAPE_SIZE[view.shape];
    const height = SHAPE_HEIGHT[view.shape];
    const group = new THREE.Group();
    const box = new THREE.BoxGeometry(width, height, depth);
    const body = new THREE.Mesh(box, new THREE.MeshStandardMaterial({ transparent: true, roughness: 0.6, metalness: 0.1 }));
    body.position.y = height / 2;
    const edges = new THREE.LineSegments(new THREE.EdgesGeometry(box), new THREE.LineBasicMaterial({ transparent: true }));
    edges.position.y = height / 2;
    const bedHeight = view.shape === 'rk730' ? 1.38 : 0.3;
    const part = new THREE.Mesh(new THREE.CylinderGeometry(0.22, 0.22, 1, 24), new THREE.MeshStandardMaterial({ color: 0xa8b0ff, emissive: 0x30336a }));
    part.position.y = bedHeight;
    const pick = new THREE.Mesh(new THREE.BoxGeometry(width + 0.5, height + 0.35, depth + 0.5), new THREE.MeshBasicMaterial({ visible: false }));
    pick.position.y = (height + 0.35) / 2;
    group.add(body, edges, part, pick);
    this.scene.add(group);
    const node: PrinterNode = { view, group, pick, body, edges, part };
    pick.userData.id = view.id;
    this.nodes.set(view.id, node);
    this.place(node);
  }

  private place(node: PrinterNode) {
    node.group.position.set(node.view.x, 0, node.view.z);
    node.group.rotation.y = node.view.yaw;
    const printing = node.view.state === 'printing' || node.view.state === 'paused';
    const growth = Math.max(0.02, node.view.progress) * 0.5;
    node.part.visible = printing;
    node.part.scale.y = growth;
    node.part.position.y = (node.view.shape === 'rk730' ? 1.38 : 0.3) + growth / 2;
    this.paint(node);
    this.dirty = true;
  }

  private paint(node: PrinterNode) {
    const { color, opacity } = tint(STATE_LOOK[node.view.state].color);
    const body = node.body.material as THREE.MeshStandardMaterial;
    body.color.copy(color);
    body.emissive.copy(color).multiplyScalar(0.18);
    body.opacity = this.look === 'model' ? 0.92 * opacity : 0.12 * opacity;
    const line = node.edges.material as THREE.LineBasicMaterial;
    line.color.copy(color);
    line.opacity = Math.min(1, opacity + 0.3);
  }

  private remove(node: PrinterNode) {
    this.scene.remove(node.group);
    node.group.traverse((object) => {
      const mesh = object as THREE.Mesh;
      mesh.geometry?.dispose();
      const material = mesh.material as THREE.Material | undefined;
      material?.dispose();
    });
    this.nodes.delete(node.view.id);
  }

  /** Screen position of a scene point in canvas px. */
  project(x: number, y: number, z: number): { x: number; y: number; behind: boolean } {
    const point = vec({ x, y, z }).project(this.camera);
    return {
      x: ((point.x + 1) / 2) * this.canvas.clientWidth,
      y: ((1 - point.y) / 2) * this.canvas.clientHeight,
      behind: point.z > 1,
    };
  }

  private pickAt(clientX: number, clientY: number): string | null {
    const rect = this.canvas.getBoundingClientRect();
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    this.raycaster.setFromCamera(ndc, this.camera);
    const hits = this.raycaster.intersectObjects([...this.nodes.values()].map((n) => n.pick), false);
    return (hits[0]?.object.userData.id as string | undefined) ?? null;
  }

  private onPointerDown(event: PointerEvent) {
    if (event.button !== 0) return;
    this.press = { x: event.clientX, y: event.clientY };
    this.dragged = false;
  }

  private onPointerMove(event: PointerEvent) {
    if (this.press && Math.hypot(event.clientX - this.press.x, event.clientY - this.press.y) > DRAG_PX) this.dragged = true;
  }

  private onPointerUp(event: PointerEvent) {
    if (!this.press || this.dragged || this.resting) {
      this.press = null;
      return;
    }
    this.press = null;
    const id = this.pickAt(event.clientX, event.clientY);
    if (id) this.flyTo(id);
  }

  dispose() {
    cancelAnimationFrame(this.frame);
    for (const dispose of this.disposers) dispose();
    for (const node of [...this.nodes.values()]) this.remove(node);
    this.renderer.dispose();
  }
}
