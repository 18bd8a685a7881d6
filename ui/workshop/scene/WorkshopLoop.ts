// The workshop's scene loop: the stops the camera flies between, pointer input,
// the rest tour and the frames, drawn only as often as the activity tier allows.
import { closeUpPose, overviewPose, SHAPE_HEIGHT, approach, type Pose } from '../layout';
import { nextStop, type NavAction } from '../navigation';
import type { Look } from '../storage';
import type { PrinterView } from '../viewModel';
import { logger } from '../../shell/logger';
import { CameraFlight, ORIGIN_FORGOTTEN, OVERVIEW, type FlightMark } from './CameraFlight';
import { CameraRig, dragTurn } from './CameraRig';
import { activityTier, FrameFailures, FrameSchedule, tierRate, type Tier } from './FrameSchedule';
import { probeReading, SceneInput, type ProbeReading } from './SceneInput';
import { WorkshopRenderer } from './WorkshopRenderer';

const REST_STOP_S = 11;
const REST_SWAY = 0.3;
const REST_SWAY_RATE = 0.1;
const HOVER_RAISE = 0.6;
const MENU_RAISE = 1;
const BUMP_REACH = 60;
const BUMP_SLOW_SPEED = 0.05;
const BUMP_FOLLOW_RATE = 10;
const BUMP_RISE_RATE = 4;
const RIPPLE_STRENGTH = 1;

/** What the loop tells the page. */
export interface LoopSignals {
  focus: (id: string | null) => void;
  hover: (id: string | null) => void;
  frame: (mark: FlightMark) => void;
  tap: (id: string | null) => void;
  probe: (reading: ProbeReading) => void;
  fail: (error: unknown) => void;
}

/** The page's settings the scene follows. */
export interface LoopSettings {
  views: readonly PrinterView[];
  stillScene: boolean;
  isResting: boolean;
  onBattery: boolean;
  reducedMotion: boolean;
  look: Look;
  menu: string | null;
  sideInset: number;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class WorkshopLoop {
  private readonly renderer: WorkshopRenderer;
  private readonly input: SceneInput;
  private readonly schedule = new FrameSchedule();
  private readonly flight: CameraFlight;
  private readonly rig = new CameraRig();
  private settings: LoopSettings;
  private stops: Pose[] = [];
  private stop = OVERVIEW;
  private focused: string | null = null;
  private lastFocused: string | null = null;
  private hovered: string | null = null;
  private shownHover = new Map<string, number>();
  private tourTime = 0;
  private sceneTime = 0;
  private dirty = true;
  private rippleAt = -Infinity;
  private bump = { x: 0, z: 0, amplitude: 0 };
  private bumpTarget: { x: number; z: number } | null = null;
  private dragStart = { yaw: 0, pitch: 0 };
  private frameRequest = 0;
  private readonly failures = new FrameFailures();
  private stopped = false;
  private readonly disposers: (() => void)[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    settings: LoopSettings,
    private readonly signals: LoopSignals,
  ) {
    this.settings = settings;
    this.renderer = new WorkshopRenderer(canvas);
    this.flight = new CameraFlight(overviewPose(settings.views, 1));
    try {
      this.input = this.start();
    } catch (error) {
      this.dispose();
      throw error;
    }
  }

  private start(): SceneInput {
    const { canvas, settings } = this;
    const input = new SceneInput(canvas, {
      onDrag: (dx, dy, starting, touch) => this.onDrag(dx, dy, starting, touch),
      onDragEnd: () => {
        this.dirty = true;
      },
      onClick: (x, y, touch) => this.onClick(x, y, touch),
    });
    this.disposers.push(() => input.dispose());
    this.listen(canvas, 'webglcontextlost', (event) => {
      event.preventDefault();
      this.fail(new Error('контекст WebGL потерян'));
    });
    this.listen(canvas.ownerDocument, 'visibilitychange', () => this.schedule.markGap());
    const observer = new ResizeObserver(() => this.guard(() => this.resize()));
    observer.observe(canvas);
    this.disposers.push(() => observer.disconnect());
    this.renderer.setLook(settings.look);
    this.rig.sideInset = settings.sideInset;
    this.setViews(settings.views);
    this.resize();
    this.applyStill();
    if (settings.isResting) this.enterRest();
    this.frameRequest = requestAnimationFrame(this.tick);
    return input;
  }

  get pointer() {
    return this.input.pointer;
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void) {
    target.addEventListener(type, handler);
    this.disposers.push(() => target.removeEventListener(type, handler));
  }

  /** Runs a change from the page; anything it throws is a scene failure. */
  guard(change: () => void) {
    if (this.stopped) return;
    try {
      change();
    } catch (error) {
      this.fail(error);
    }
  }

  private fail(error: unknown) {
    if (this.stopped) return;
    this.dispose();
    this.signals.fail(error);
  }

  private isStill(): boolean {
    return this.settings.stillScene || this.schedule.quality.level >= 3;
  }

  private applyStill() {
    this.canvas.dataset.quality = String(this.schedule.quality.level);
    this.renderer.setQuality(this.schedule.quality.level);
    this.renderer.setStill(this.isStill());
  }

  private readonly tick = (now: number) => {
    if (this.stopped) return;
    this.frameRequest = requestAnimationFrame(this.tick);
    if (this.failures.isPaused(now)) return;
    try {
      if (this.frameCallback(now)) this.failures.succeeded();
    } catch (error) {
      const { isNew, isFatal } = this.failures.failed(errorText(error), now);
      if (isNew) logger.error('[workshop] кадр не нарисован:', error);
      this.schedule.markGap();
      if (isFatal) this.fail(error);
    }
  };

  /** One display frame: true when a frame was drawn. */
  private frameCallback(now: number): boolean {
    const doc = this.canvas.ownerDocument;
    const hidden = doc.visibilityState === 'hidden';
    const focused = doc.hasFocus();
    if (!hidden && !this.settings.stillScene && this.schedule.retry(now)) {
      this.applyStill();
      this.dirty = true;
    }
    const pointer = this.input.pointer;
    const tier = activityTier({
      hidden,
      focused,
      resting: this.settings.isResting,
      still: this.isStill(),
      flying: this.flight.isMoving() || this.rig.isMoving(),
      ringOpen: this.settings.menu !== null,
      dragging: this.input.isDragging(),
      dirty: this.dirty,
      sinceInput: now - pointer.inputAt,
      sinceMove: now - pointer.movedAt,
      sinceRipple: now - this.rippleAt,
    });
    const rate = tierRate(tier, this.settings.onBattery);
    if (this.schedule.callback(now, rate)) {
      this.draw(now, tier, rate, focused);
      return true;
    }
    // A scene that draws nothing still notices what the pointer is over; a new hover draws.
    if (tier === 'off' && !hidden) this.readPointer();
    return false;
  }

  private draw(now: number, tier: Tier, rate: number, focused: boolean) {
    const level = this.schedule.quality.level;
    const dt = this.schedule.draw(now, { visible: true, focused, tier, rate, still: this.isStill() });
    if (this.schedule.quality.level !== level) this.applyStill();
    this.sceneTime += dt;
    if (this.settings.isResting) this.stepTour(dt);
    this.flight.step(dt, this.settings.isResting, this.settings.reducedMotion);
    this.placeCamera(dt);
    this.readPointer();
    this.stepBump(dt);
    this.stepExtras(dt);
    this.renderer.render(this.settings.reducedMotion ? 0 : this.sceneTime, dt);
    this.dirty = false;
    this.signals.frame(this.flight.mark());
  }

  /** Per-frame steps of what stands in the scene besides the printers (the idle show, the rack). */
  private stepExtras(_dt: number) {}

  private placeCamera(dt: number) {
    const s = this.settings;
    const placement = this.rig.place(this.flight.pose(), {
      dt,
      near: this.flight.to === OVERVIEW ? 0 : this.flight.zoom(),
      speed: this.flight.speed(),
      sideSpeed: this.flight.sideSpeed(),
      smoothing: this.flight.smoothing(s.isResting),
      still: this.isStill(),
      reducedMotion: s.reducedMotion,
      dragging: this.input.isDragging(),
      resting: s.isResting,
      pointer: this.input.windowPointer,
      canvasWidth: this.canvas.clientWidth,
    });
    this.renderer.setCamera(placement.position, placement.target, placement.roll, placement.shift);
  }

  /** Hover pick once the pointer moved, over the canvas, with no press, flight or rest in the way. */
  private readPointer() {
    if (!this.input.takeMoved()) return;
    if (!this.input.isOverCanvas) {
      this.bumpTarget = null;
      return;
    }
    if (this.input.isPressed() || this.input.isTouch || this.flight.isFlying() || this.settings.isResting) return;
    const { x, y } = this.input.pointer;
    const id = this.renderer.pick(x, y);
    this.setHovered(id);
    this.bumpTarget = null;
    if (id !== null || this.settings.menu !== null) return;
    const floor = this.renderer.floorPoint(x, y);
    if (floor && this.renderer.distanceTo(floor.x, floor.z) <= BUMP_REACH) this.bumpTarget = floor;
  }

  private stepBump(dt: number) {
    if (this.flight.speed() >= BUMP_SLOW_SPEED) return;
    const b = this.bump;
    if (this.bumpTarget) {
      b.x = approach(b.x, this.bumpTarget.x, BUMP_FOLLOW_RATE, dt);
      b.z = approach(b.z, this.bumpTarget.z, BUMP_FOLLOW_RATE, dt);
      b.amplitude = approach(b.amplitude, 1, BUMP_RISE_RATE, dt);
    } else b.amplitude = approach(b.amplitude, 0, BUMP_RISE_RATE, dt);
    this.renderer.setPointer(b.x, b.z, b.amplitude);
  }

  private setHovered(id: string | null) {
    if (id === this.hovered) return;
    this.hovered = id;
    this.signals.hover(id);
    this.paintHover();
  }

  /** Raises the hovered printer and the one whose menu is open. */
  private paintHover() {
    const raised = new Map<string, number>();
    if (this.hovered) raised.set(this.hovered, HOVER_RAISE);
    if (this.settings.menu) raised.set(this.settings.menu, MENU_RAISE);
    const same = raised.size === this.shownHover.size && [...raised].every(([id, h]) => this.shownHover.get(id) === h);
    if (same) return;
    this.shownHover = raised;
    this.renderer.setPrinters(this.settings.views.map((v) => (raised.has(v.id) ? { ...v, hover: raised.get(v.id)! } : v)));
    this.dirty = true;
  }

  private onDrag(dx: number, dy: number, starting: boolean, touch: boolean) {
    if (starting) {
      this.dragStart = { yaw: this.rig.yawTarget, pitch: this.rig.pitchTarget };
      if (touch) this.signals.tap(null);
    }
    const turn = dragTurn(this.dragStart.yaw, this.dragStart.pitch, dx, dy);
    this.rig.yawTarget = turn.yaw;
    this.rig.pitchTarget = turn.pitch;
    this.dirty = true;
  }

  private onClick(x: number, y: number, touch: boolean) {
    if (this.settings.isResting) return;
    this.guard(() => {
      const id = this.renderer.pick(x, y);
      if (id !== null) {
        if (touch) this.signals.tap(id);
        else this.flyTo(id);
        return;
      }
      if (touch) this.signals.tap(null);
      const floor = this.renderer.floorPoint(x, y);
      if (!floor) return;
      if (!this.settings.reducedMotion) {
        this.renderer.addRipple(floor.x, floor.z, RIPPLE_STRENGTH);
        this.rippleAt = performance.now();
      }
      this.signals.probe(probeReading(floor.x, floor.z, this.renderer.probeHeight(floor.x, floor.z)));
      this.dirty = true;
    });
  }

  /** Rest mode tours the printers from the first; the camera sways slowly meanwhile. */
  private stepTour(dt: number) {
    const before = Math.floor(this.tourTime / REST_STOP_S);
    this.tourTime += dt;
    const n = this.settings.views.length;
    if (n > 0 && Math.floor(this.tourTime / REST_STOP_S) !== before) this.aimAt(this.stop >= n ? 1 : this.stop + 1);
    this.rig.yawTarget = this.settings.reducedMotion ? 0 : REST_SWAY * Math.sin(REST_SWAY_RATE * this.tourTime);
  }

  private enterRest() {
    this.setHovered(null);
    this.bumpTarget = null;
    this.tourTime = 0;
    this.aimAt(this.settings.views.length > 0 ? 1 : OVERVIEW);
    this.rig.resetTurn();
  }

  private resize() {
    this.renderer.setSize(this.canvas.clientWidth || 1, this.canvas.clientHeight || 1);
    this.rebuildStops();
  }

  private rebuildStops() {
    const views = this.settings.views;
    const ordered = [...views].sort((a, b) => a.stop - b.stop);
    this.stops = [overviewPose(views, this.renderer.aspect()), ...ordered.map((v) => closeUpPose(v, SHAPE_HEIGHT[v.shape]))];
    this.dirty = true;
    const focused = this.focused;
    if (focused === null) {
      if (this.stop === OVERVIEW) this.keepAt(OVERVIEW);
      return;
    }
    const view = views.find((v) => v.id === focused);
    if (!view) {
      this.aimAt(OVERVIEW);
      this.flight.from = ORIGIN_FORGOTTEN;
      return;
    }
    this.stop = view.stop;
    this.keepAt(view.stop);
  }

  /** Keeps the camera on a stop whose pose changed: redirected while moving, else landed. */
  private keepAt(stop: number) {
    const pose = this.stops[stop]!;
    if (this.flight.isMoving()) this.flight.redirect(stop, pose);
    else this.flight.land(stop, pose);
  }

  /** Starts a flight to a stop; the focused printer follows. */
  private aimAt(stop: number) {
    const next = Math.max(0, Math.min(this.stops.length - 1, stop));
    if (next === this.stop && this.flight.to === next) return;
    this.stop = next;
    this.flight.aim(next, this.stops[next]!);
    this.rig.resetTurn();
    this.dirty = true;
    const id = next === OVERVIEW ? null : (this.settings.views.find((v) => v.stop === next)?.id ?? null);
    if (id) this.lastFocused = id;
    if (id !== this.focused) {
      this.focused = id;
      this.signals.focus(id);
    }
  }

  flyTo(id: string | null) {
    if (this.settings.isResting) return;
    if (id === null) return this.aimAt(OVERVIEW);
    const view = this.settings.views.find((v) => v.id === id);
    if (view) this.aimAt(view.stop);
  }

  act(action: NavAction) {
    if (this.settings.isResting) return;
    const next = nextStop(this.stop, action, this.settings.views.length, action === 'zoomIn' ? this.zoomInStop() : null);
    if (next !== null) this.aimAt(next);
  }

  /** Zooming in goes to the printer under the pointer (or nearest it on screen), else the last focused one. */
  private zoomInStop(): number | null {
    const views = this.settings.views;
    const pointer = this.input.pointer;
    if (pointer.isInWindow && views.length > 0) {
      const picked = this.renderer.pick(pointer.x, pointer.y);
      const view = views.find((v) => v.id === picked) ?? this.nearestOnScreen(pointer.x, pointer.y);
      if (view) return view.stop;
    }
    return views.find((v) => v.id === this.lastFocused)?.stop ?? null;
  }

  private nearestOnScreen(x: number, y: number): PrinterView | null {
    let best: PrinterView | null = null;
    let bestDistance = Infinity;
    for (const view of this.settings.views) {
      const p = this.renderer.project(view.x, SHAPE_HEIGHT[view.shape] / 2, view.z);
      const distance = Math.hypot(p.x - x, p.y - y);
      if (!p.behind && distance < bestDistance) {
        best = view;
        bestDistance = distance;
      }
    }
    return best;
  }

  isFlying(): boolean {
    return this.flight.isFlying();
  }

  project(x: number, y: number, z: number) {
    return this.renderer.project(x, y, z);
  }

  /** Applies the page's settings; what changed marks the scene dirty. */
  update(next: Partial<LoopSettings>) {
    this.guard(() => {
      const before = this.settings;
      if (Object.entries(next).every(([key, value]) => before[key as keyof LoopSettings] === value)) return;
      this.settings = { ...before, ...next };
      const s = this.settings;
      if (s.views !== before.views) this.setViews(s.views);
      if (s.look !== before.look) this.renderer.setLook(s.look);
      if (s.stillScene !== before.stillScene) this.applyStill();
      if (s.menu !== before.menu) {
        this.input.pointer.inputAt = performance.now();
        this.paintHover();
      }
      if (s.sideInset !== before.sideInset) this.rig.sideInset = s.sideInset;
      if (s.isResting !== before.isResting) {
        if (s.isResting) this.enterRest();
        else this.aimAt(OVERVIEW);
      }
      this.dirty = true;
    });
  }

  private setViews(views: readonly PrinterView[]) {
    this.shownHover = new Map();
    if (this.hovered && !views.some((v) => v.id === this.hovered)) this.setHovered(null);
    this.renderer.setPrinters(views);
    this.paintHover();
    this.rebuildStops();
  }

  dispose() {
    if (this.stopped) return;
    this.stopped = true;
    cancelAnimationFrame(this.frameRequest);
    for (const dispose of this.disposers) dispose();
    this.renderer.dispose();
  }
}
