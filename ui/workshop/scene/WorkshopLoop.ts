// The workshop's scene loop: the stops the camera flies between, pointer input,
// the rest tour and the frames, drawn only as often as the activity tier allows.
import { closeUpPose, overviewPose, SHAPE_HEIGHT, approach, type Pose } from '../layout';
import { nextStop, type NavAction } from '../navigation';
import type { Look } from '../storage';
import type { PrinterView } from '../viewModel';
import { logger } from '../../framework/logger';
import type { FlightMark } from '../tags';
import { CameraFlight, ORIGIN_FORGOTTEN, OVERVIEW, RACK } from './CameraFlight';
import { CameraRig, dragTurn } from './CameraRig';
import { cardCorner } from './cardCorner';
import { activityTier, FrameFailures, FrameSchedule, tierRate, type Tier } from './FrameSchedule';
import { probeReading, SceneInput, type ProbeReading } from './SceneInput';
import { WorkshopRenderer } from './WorkshopRenderer';
import { rackPose } from '../rack/rackLayout';
import { rackAct, rackPlace, type RackPlace } from '../rack/rackNavigation';
import type { RackHover } from '../rack/rackMotion';
import type { RackStock } from '../rack/rackStock';
import { ShowStage } from '../show/showStage';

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
  rackFocus: (isTarget: boolean) => void;
  rackHover: (hover: RackHover) => void;
  spoolOpen: (code: string) => void;
  rackOpen: () => void;
  /** The rack failed and is gone for this visit. */
  rackFailed: () => void;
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
  rack: RackStock | null;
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
  private readonly show = new ShowStage(Date.now());
  private rack: RackPlace | null = null;
  private rackDropped = false;
  private rackHover: RackHover = null;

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
    this.renderer.setCorner(cardCorner(settings.isResting));
    this.rig.sideInset = settings.sideInset;
    this.renderer.onRackFailed((error, phase) => {
      const text = phase === 'build' ? '[workshop] стеллаж не собрался, цех остаётся без него:' : '[workshop] стеллаж упал в кадре, убираем его:';
      logger.error(text, error);
      this.dropRack();
    });
    this.renderer.onShaderError(({ material, log }) => {
      if (material.startsWith('rack-')) {
        logger.error('[workshop] шейдер стеллажа не собрался, цех остаётся без него:', log);
        this.dropRack();
        return;
      }
      logger.error('[workshop] шейдер не собрался:', log);
      this.fail(new Error(`шейдер не собрался: ${log}`));
    });
    this.setViews(settings.views);
    this.setRack(settings.rack);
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
    this.renderer.setRackReduced(this.settings.reducedMotion || this.isStill());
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
    this.stepExtras();
    this.renderer.render(this.settings.reducedMotion ? 0 : this.sceneTime, dt);
    // A rack animation keeps the frames coming.
    this.dirty = this.renderer.isRackBusy();
    this.signals.frame(this.flight.mark());
  }

  /** Per-frame steps of what stands in the scene besides the printers (the idle show, the rack). */
  private stepExtras() {
    const s = this.settings;
    const running = !s.reducedMotion && !s.onBattery && !this.isStill();
    this.show.step(s.views, this.sceneTime, running, this.renderer);
  }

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
    const { id, rackHit } = this.pickAt(x, y);
    this.setHovered(id);
    this.setRackHover(rackHit);
    this.bumpTarget = null;
    if (id !== null || this.rackHover !== null || this.settings.menu !== null) return;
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

  /** The printer or, with a rack shown, the rack part under a canvas point: the nearest wins. */
  private pickAt(x: number, y: number): { id: string | null; rackHit: RackHover } {
    if (!this.rack) return { id: this.renderer.pick(x, y), rackHit: null };
    const hit = this.renderer.pickAny(x, y);
    return hit?.kind === 'printer' ? { id: hit.id, rackHit: null } : { id: null, rackHit: hit };
  }

  private setRackHover(hover: RackHover) {
    const same = hover?.kind === this.rackHover?.kind && (hover?.kind !== 'spool' || (this.rackHover?.kind === 'spool' && this.rackHover.code === hover.code));
    if (same) return;
    this.rackHover = hover;
    this.renderer.setRackHovered(hover);
    this.canvas.style.cursor = hover ? 'pointer' : '';
    this.signals.rackHover(hover);
    this.dirty = true;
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
      const { id, rackHit: hit } = this.pickAt(x, y);
      if (id !== null) {
        if (touch) this.signals.tap(id);
        else this.flyTo(id);
        return;
      }
      if (touch) this.signals.tap(null);
      if (hit) {
        if (this.stop !== RACK) this.flyToRack();
        else if (hit.kind === 'spool') this.signals.spoolOpen(hit.code);
        else this.signals.rackOpen();
        return;
      }
      const floor = this.renderer.floorPoint(x, y);
      if (!floor) return;
      if (this.stop === RACK) this.aimAt(OVERVIEW);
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
    this.setRackHover(null);
    this.bumpTarget = null;
    this.tourTime = 0;
    this.aimAt(this.settings.views.length > 0 ? 1 : OVERVIEW);
    this.rig.resetTurn();
  }

  private resize() {
    this.renderer.resize(this.canvas.clientWidth || 1, this.canvas.clientHeight || 1, window.devicePixelRatio || 1);
    this.rebuildStops();
  }

  private rebuildStops() {
    const views = this.settings.views;
    const ordered = [...views].sort((a, b) => a.stop - b.stop);
    this.stops = [overviewPose(views, this.renderer.aspect(), this.rack?.extent), ...ordered.map((v) => closeUpPose(v, SHAPE_HEIGHT[v.shape]))];
    this.dirty = true;
    const focused = this.focused;
    if (this.stop === RACK) {
      if (this.rack) this.keepAt(RACK);
      else this.aimAt(OVERVIEW);
      return;
    }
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
    const pose = this.poseOf(stop);
    if (this.flight.isMoving()) this.flight.redirect(stop, pose);
    else this.flight.land(stop, pose);
  }

  private poseOf(stop: number) {
    return stop === RACK && this.rack ? rackPose(this.rack.spot, this.rack.size, this.renderer.aspect()) : this.stops[stop]!;
  }

  /** Starts a flight to a stop; the focused printer follows. */
  private aimAt(stop: number) {
    const next = stop === RACK && this.rack ? RACK : Math.max(0, Math.min(this.stops.length - 1, stop));
    if (next === this.stop && this.flight.to === next) return;
    const wasRack = this.stop === RACK;
    this.stop = next;
    this.flight.aim(next, this.poseOf(next));
    if (wasRack !== (next === RACK)) this.signals.rackFocus(next === RACK);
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

  /** Flies to the rack's own pose. */
  flyToRack() {
    if (this.settings.isResting || !this.rack) return;
    this.aimAt(RACK);
  }

  act(action: NavAction) {
    if (this.settings.isResting) return;
    const atRack = rackAct(this.stop, action, this.rack !== null, this.settings.views.length);
    if (atRack !== undefined) {
      if (atRack !== null) this.aimAt(atRack);
      return;
    }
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

  /** The middle of the rack's top, or null without a rack. */
  rackTop(): { x: number; y: number; z: number } | null {
    return this.rack ? { x: this.rack.spot.x, y: this.rack.size.height, z: this.rack.spot.z } : null;
  }

  /** A rack spool's top as it stands now (pulled out while hovered), or null. */
  spoolTop(code: string): { x: number; y: number; z: number } | null {
    return this.rack ? this.renderer.rackSpoolTop(code) : null;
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
      if (s.rack !== before.rack || s.views !== before.views) this.setRack(s.rack);
      if (s.reducedMotion !== before.reducedMotion) this.applyStill();
      if (s.look !== before.look) this.renderer.setLook(s.look);
      if (s.stillScene !== before.stillScene) this.applyStill();
      if (s.menu !== before.menu) {
        this.input.pointer.inputAt = performance.now();
        this.paintHover();
      }
      if (s.sideInset !== before.sideInset) this.rig.sideInset = s.sideInset;
      if (s.isResting !== before.isResting) {
        this.renderer.setCorner(cardCorner(s.isResting));
        if (s.isResting) this.enterRest();
        else this.aimAt(OVERVIEW);
      }
      this.dirty = true;
    });
  }

  /** Stands the stock's rack beside the printers (none without a stock or after a failure). */
  private setRack(stock: RackStock | null) {
    const shown = this.rackDropped ? null : stock;
    const before = this.rack;
    this.rack = shown ? rackPlace(shown, this.settings.views) : null;
    this.renderer.setRack(shown, this.rack?.spot ?? null);
    if (!this.rack && this.rackHover) this.setRackHover(null);
    if (before === null && this.rack === null) return;
    this.rebuildStops();
    // A rack that grew or shrank by a unit changes the overview and the rack pose: fly to the new one.
    const unitsChanged = before !== null && this.rack !== null && before.size.units !== this.rack.size.units;
    if (unitsChanged && !this.settings.reducedMotion && (this.stop === OVERVIEW || this.stop === RACK) && !this.flight.isMoving())
      this.flight.aim(this.stop, this.poseOf(this.stop));
  }

  private dropRack() {
    if (this.rackDropped) return;
    this.rackDropped = true;
    this.setRack(null);
    this.signals.rackFailed();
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
