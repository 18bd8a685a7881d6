// The workshop's scene loop: the camera that flies between the overview and
// the printers, pointer input and the frames. Draws only while something moves.
import { closeUpPose, overviewPose, SHAPE_HEIGHT, smoothStep, type Pose, type Vec3 } from '../layout';
import { nextStop, type NavAction } from '../navigation';
import type { Look } from '../storage';
import type { PrinterView } from '../viewModel';
import { WorkshopRenderer } from './WorkshopRenderer';


const SMOOTH_REST = 1.5;
const REST_STOP_S = 11;
const SMOOTH_LONG = 0.62;
const SMOOTH_SHORT = 0.46;
const ARRIVED = 0.004;
const DRAG_PX = 6;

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
const value = (v: { x: Axis; y: Axis; z: Axis }): Vec3 => ({ x: v.x.value, y: v.y.value, z: v.z.value });

export class WorkshopScene {
  private readonly renderer: WorkshopRenderer;
  private views: PrinterView[] = [];
  private stops: Pose[] = [];
  private stop = 0;
  private lastFocused: string | null = null;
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
    this.renderer = new WorkshopRenderer(canvas);
    this.renderer.onShaderError(({ log }) => this.fail(new Error(`шейдер не собрался: ${log}`)));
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
      this.renderer.render(time / 1000, dt);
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
    this.renderer.setCamera(value(this.position), value(this.target), 0, this.shift.value);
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

  /** Width covered by a panel on the right. */
  setSideInset(px: number) {
    if (px === this.sideInset) return;
    this.sideInset = px;
    this.moving = true;
    this.dirty = true;
  }

  private resize() {
    this.renderer.resize(this.canvas.clientWidth || 1, this.canvas.clientHeight || 1, window.devicePixelRatio || 1);
    this.step(0);
    this.rebuildStops();
  }

  private rebuildStops() {
    const ordered = [...this.views].sort((a, b) => a.stop - b.stop);
    this.stops = [overviewPose(this.views, this.renderer.aspect()), ...ordered.map((v) => closeUpPose(v, SHAPE_HEIGHT[v.shape]))];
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
    this.renderer.setLook(look);
    this.dirty = true;
  }

  setViews(views: PrinterView[]) {
    const focused = this.focusedId();
    const first = this.views.length === 0;
    this.views = views;
    this.renderer.setPrinters(views);
    this.rebuildStops();
    if (first && this.stop === 0) this.land(0);
    const still = focused ? views.find((v) => v.id === focused) : null;
    if (focused && !still) {
      this.aim(0);
    } else if (still) this.stop = still.stop;
  }

  /** Screen position of a scene point in canvas px. */
  project(x: number, y: number, z: number): { x: number; y: number; behind: boolean } {
    return this.renderer.project(x, y, z);
  }

  private pickAt(clientX: number, clientY: number): string | null {
    const rect = this.canvas.getBoundingClientRect();
    return this.renderer.pick(clientX - rect.left, clientY - rect.top);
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
    this.renderer.dispose();
  }
}
