// The rack's animation state without any drawing: spools matched by code that
// fade in, wind up, drop into place on the first build, slide out when gone,
// and come forward, turn and spin under the pointer. Writes one 14-float
// record per spool for the instanced draws. Pure.
import { spoolWindingRadius } from '../../services/printers/spoolLook';
import { smoothStep, type Smoothed } from '../layout';
import { rgbOf } from '../scene/palette';
import { BOARD_STEP, SPOOL_RADIUS, spoolSpots, UNIT_DEPTH, UNIT_INNER, unitCount, unitCentre, type SpoolSpot } from './rackLayout';
import type { RackSpool, RackStock } from './rackStock';

export const RECORD_FLOATS = 14;
export const RECORD = { position: 0, winding: 3, size: 4, spin: 5, alpha: 6, colour: 7, hasColour: 10, low: 11, hover: 12, yaw: 13 } as const;

const FADE_S = 0.28;
const WIND_S = 0.7;
const FIRST_DELAY_S = 0.45;
const LEAVE_S = 0.3;
const LEAVE_SLIDE = 0.3;
const DROP = 0.14;
const GROW_S = 0.7;
const SMOOTH_POSITION = 0.16;
const SMOOTH_FILL = 0.5;
const SMOOTH_HOVER = 0.14;
const SMOOTH_TURN = 0.4;
const FRAME_HOVER = 0.6;
const HOVER_TURN = (28 * Math.PI) / 180;
const HOVER_GROWTH = 0.08;
const MIN_PULL = 0.16;
const SPIN_START = 2.4;
const SPIN_DECAY = 1.6;
const SPIN_STOP = 0.02;
const ASIDE_REACH = 0.49;
const ASIDE = 0.03;
const START_SIZE = 0.88;
const WINDING_SHARE = 0.9;

export type RackHover = null | { kind: 'rack' } | { kind: 'spool'; code: string };

interface Eased extends Smoothed {
  goal: number;
}

const eased = (value: number, goal = value): Eased => ({ value, velocity: 0, goal });

function ease(e: Eased, s: number, dt: number, still: boolean) {
  if (still) {
    e.value = e.goal;
    e.velocity = 0;
    return;
  }
  const next = smoothStep(e.value, e.velocity, e.goal, s, dt);
  e.value = next.value;
  e.velocity = next.velocity;
}

const arrived = (e: Eased) => Math.abs(e.value - e.goal) < 0.0001 && Math.abs(e.velocity) < 0.0001;
const easeOutCubic = (t: number) => 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;

interface SpoolMotion {
  spool: RackSpool;
  spot: SpoolSpot;
  /** Seconds since it began to appear; negative while it waits for its turn. */
  age: number;
  /** Seconds since it began to leave, or null while it stays. */
  leaving: number | null;
  x: Eased;
  y: Eased;
  z: Eased;
  fill: Eased;
  hover: Eased;
  turn: Eased;
  spin: number;
  spinFor: number | null;
}

const radiusOf = (s: RackSpool) => SPOOL_RADIUS * s.look.scale;

export class RackMotion {
  private readonly spools = new Map<string, SpoolMotion>();
  private readonly gone: SpoolMotion[] = [];
  private built = false;
  private units = 0;
  private growAge = GROW_S;
  private hovered: RackHover = null;
  private readonly frameHover = eased(0);
  private still = false;

  /** Takes a new stock; answers true when the number of units changed. */
  setStock(stock: RackStock): boolean {
    const spots = spoolSpots(stock.spools.length);
    const units = Math.max(1, unitCount(stock.spools.length));
    const unitsChanged = units !== this.units;
    if (unitsChanged && this.built && !this.still) this.growAge = 0;
    this.units = units;
    const first = !this.built;
    const stagger = Math.min(0.035, 1.2 / Math.max(1, stock.spools.length));
    const seen = new Set<string>();
    stock.spools.forEach((spool, index) => {
      const spot = spots[index]!;
      seen.add(spool.code);
      const current = this.spools.get(spool.code);
      if (current) {
        current.spool = spool;
        current.spot = spot;
        current.fill.goal = spool.look.fill;
        return;
      }
      const motion: SpoolMotion = {
        spool,
        spot,
        age: first ? -(FIRST_DELAY_S + index * stagger) : 0,
        leaving: null,
        x: eased(spot.x),
        y: eased(spot.y + radiusOf(spool) + (first ? DROP : 0)),
        z: eased(spot.z),
        fill: eased(spool.look.fill),
        hover: eased(0),
        turn: eased(spot.turn),
        spin: 0,
        spinFor: null,
      };
      this.spools.set(spool.code, motion);
    });
    for (const [code, motion] of this.spools) {
      if (seen.has(code)) continue;
      this.spools.delete(code);
      if (motion.age >= 0 && !this.still) {
        motion.leaving = 0;
        this.gone.push(motion);
      }
    }
    this.built = true;
    if (this.still) this.settle();
    return unitsChanged;
  }

  unitCount(): number {
    return this.units;
  }

  setHovered(hover: RackHover): void {
    const before = this.hovered?.kind === 'spool' ? this.hovered.code : null;
    this.hovered = hover;
    this.frameHover.goal = hover?.kind === 'rack' ? FRAME_HOVER : 0;
    const code = hover?.kind === 'spool' ? hover.code : null;
    if (code !== null && code !== before) {
      const motion = this.spools.get(code);
      if (motion) motion.spinFor = 0;
    }
    if (this.still) this.settle();
  }

  /** Reduced motion or a still scene: everything settles at once, now and later. */
  setStill(still: boolean): void {
    this.still = still;
    if (still) this.settle();
  }

  private settle() {
    this.growAge = GROW_S;
    this.gone.length = 0;
    this.aim();
    for (const m of this.spools.values()) {
      m.age = Math.max(m.age, WIND_S);
      for (const e of [m.x, m.y, m.z, m.fill, m.hover, m.turn]) ease(e, 1, 0, true);
      m.spinFor = null;
    }
    ease(this.frameHover, 1, 0, true);
  }

  frameHoverValue(): number {
    return this.frameHover.value;
  }

  /** How far the frame has grown up from the floor, 0..1. */
  frameGrowth(): number {
    return easeOutCubic(this.growAge / GROW_S);
  }

  /** Sets every spool's goals from its spot, the hovered spool and its neighbours. */
  private aim() {
    const code = this.hovered?.kind === 'spool' ? this.hovered.code : null;
    const hovered = code === null ? undefined : this.spools.get(code);
    for (const m of this.spools.values()) {
      const radius = radiusOf(m.spool);
      const isHovered = m === hovered;
      m.hover.goal = isHovered ? 1 : 0;
      const h = m.hover.value;
      const pull = Math.max(MIN_PULL, radius * (1 + Math.sin(Math.abs(m.spot.turn - HOVER_TURN))));
      let x = m.spot.x;
      let y = m.spot.y + radius;
      if (hovered && !isHovered && hovered.spot.unit === m.spot.unit && hovered.spot.level === m.spot.level) {
        const dx = m.spot.x - hovered.spot.x;
        if (Math.abs(dx) <= ASIDE_REACH) {
          x += Math.sign(dx) * ASIDE * hovered.hover.value;
          y += (ASIDE / 2) * hovered.hover.value;
        }
      }
      m.x.goal = x;
      m.y.goal = y;
      m.z.goal = m.spot.z + pull * h;
      m.turn.goal = m.spot.turn + (HOVER_TURN - m.spot.turn) * h * h;
      m.fill.goal = m.spool.look.fill;
    }
  }

  step(dt: number): void {
    if (this.still) {
      this.settle();
      return;
    }
    this.growAge = Math.min(GROW_S, this.growAge + dt);
    ease(this.frameHover, SMOOTH_HOVER, dt, false);
    for (const m of this.spools.values()) {
      m.age += dt;
      ease(m.hover, SMOOTH_HOVER, dt, false);
    }
    this.aim();
    for (const m of this.spools.values()) {
      if (m.age < 0) continue;
      ease(m.x, SMOOTH_POSITION, dt, false);
      ease(m.y, SMOOTH_POSITION, dt, false);
      ease(m.z, SMOOTH_POSITION, dt, false);
      ease(m.fill, SMOOTH_FILL, dt, false);
      ease(m.turn, SMOOTH_TURN, dt, false);
      if (m.spinFor !== null) {
        const speed = SPIN_START * Math.exp(-SPIN_DECAY * m.spinFor);
        if (speed < SPIN_STOP) m.spinFor = null;
        else {
          m.spin = (m.spin + speed * dt) % (2 * Math.PI);
          m.spinFor += dt;
        }
      }
    }
    for (const m of this.gone) m.leaving = (m.leaving ?? 0) + dt;
    for (let i = this.gone.length - 1; i >= 0; i--) if (this.gone[i]!.leaving! >= LEAVE_S) this.gone.splice(i, 1);
  }

  busy(): boolean {
    if (this.gone.length > 0 || this.growAge < GROW_S || !arrived(this.frameHover)) return true;
    for (const m of this.spools.values()) {
      if (m.age < WIND_S || m.spinFor !== null) return true;
      if (![m.x, m.y, m.z, m.fill, m.hover, m.turn].every(arrived)) return true;
    }
    return false;
  }

  /** Writes the records of every drawn spool; answers how many. */
  write(records: Float32Array): number {
    let count = 0;
    const put = (m: SpoolMotion) => {
      if (m.age < 0 || (count + 1) * RECORD_FLOATS > records.length) return;
      const at = count * RECORD_FLOATS;
      const fade = m.leaving === null ? Math.min(1, m.age / FADE_S) : 1 - Math.min(1, m.leaving / LEAVE_S);
      const wound = m.leaving === null ? easeOutCubic(m.age / WIND_S) : 1;
      const slide = m.leaving === null ? 0 : LEAVE_SLIDE * easeOutCubic(m.leaving / LEAVE_S);
      const grow = m.leaving === null ? START_SIZE + (1 - START_SIZE) * fade : 1;
      const rgb = rgbOf(m.spool.look.color);
      records[at + RECORD.position] = m.x.value;
      records[at + RECORD.position + 1] = m.y.value;
      records[at + RECORD.position + 2] = m.z.value + slide;
      records[at + RECORD.winding] = WINDING_SHARE * spoolWindingRadius(m.fill.value * wound);
      records[at + RECORD.size] = radiusOf(m.spool) * grow * (1 + HOVER_GROWTH * m.hover.value);
      records[at + RECORD.spin] = m.spin;
      records[at + RECORD.alpha] = fade;
      records[at + RECORD.colour] = rgb?.[0] ?? 0;
      records[at + RECORD.colour + 1] = rgb?.[1] ?? 0;
      records[at + RECORD.colour + 2] = rgb?.[2] ?? 0;
      records[at + RECORD.hasColour] = rgb ? 1 : 0;
      records[at + RECORD.low] = m.spool.look.isLow ? 1 : 0;
      records[at + RECORD.hover] = m.hover.value;
      records[at + RECORD.yaw] = m.turn.value;
      count += 1;
    };
    for (const m of this.spools.values()) put(m);
    for (const m of this.gone) put(m);
    return count;
  }

  /** A spool's top (rack frame) where it stands now, pulled out while hovered; null for a code not on the rack. */
  spoolTop(code: string): [number, number, number] | null {
    const m = this.spools.get(code);
    if (!m || m.age < 0) return null;
    return [m.x.value, m.y.value + radiusOf(m.spool) * (1 + HOVER_GROWTH * m.hover.value), m.z.value];
  }

  /** The slot boxes (rack frame) of spools that can be picked: neither waiting nor leaving. */
  slotBoxes(): { code: string; min: [number, number, number]; max: [number, number, number] }[] {
    return [...this.spools.values()]
      .filter((m) => m.age >= 0)
      .map((m) => ({
        code: m.spool.code,
        min: [m.spot.x - m.spot.span / 2, m.spot.y, m.spot.z + 0.01 - UNIT_DEPTH / 2],
        max: [m.spot.x + m.spot.span / 2, m.spot.y + BOARD_STEP - 0.03, m.spot.z + 0.01 + UNIT_DEPTH / 2],
      }));
  }

  /** The units' boxes (rack frame). */
  unitBoxes(height: number): { min: [number, number, number]; max: [number, number, number] }[] {
    return Array.from({ length: this.units }, (_, k) => {
      const c = unitCentre(k, this.units);
      return { min: [c.x - UNIT_INNER / 2 - 0.04, 0, c.z - UNIT_DEPTH / 2], max: [c.x + UNIT_INNER / 2 + 0.04, height, c.z + UNIT_DEPTH / 2] };
    });
  }
}
