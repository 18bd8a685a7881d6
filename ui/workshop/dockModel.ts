// The dock's facts about the focused printer, read from its object query, and
// which tiles it shows in which state. Pure.
import { stripGcodeExtension } from '../services/gcode/fileName';
import { genericHeaterKind } from '../services/printers/moonraker/klipperObjects';
import type { ObjectFields } from '../services/printers/reader';
import { readStatus, type Heater as StatusHeater, type PrintStats } from '../services/printers/status';
import { HEATER_HARD_LIMITS } from '../services/printers/heaterLimits';
import { liveStateOf } from '../services/printers/liveStatus';
import { HEATER_COLORS } from '../services/printers/page/printerState';
import type { LightTarget } from './commands';
import type { ActionState } from './actions';

type Obj = Record<string, unknown>;
const obj = (value: unknown): Obj => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Obj) : {});
const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : null);

export interface Heater {
  now: number;
  target: number | null;
  power?: number;
}
export interface NamedHeater extends Heater {
  object: string;
  name: string;
}
export type Leveling = 'QUAD_GANTRY_LEVEL' | 'Z_TILT_ADJUST';

export interface Discovery {
  chamber: string | null;
  dryers: string[];
  light: LightTarget | null;
  lightObject: string | null;
  hasSaveVariables: boolean;
  leveling: Leveling | null;
}

export interface SpoolFact {
  number: number;
  material: string;
  color: string | null;
  grams: number | null;
  loaded: boolean;
}

export interface PrinterFacts {
  nozzle?: Heater;
  nozzle2?: Heater;
  bed?: Heater;
  chamber?: NamedHeater;
  dryers?: NamedHeater[];
  layer?: { current: number; total: number | null };
  message?: string;
  isFault: boolean;
  filename?: string;
  meshCells?: number[];
  meshRange?: number;
  speed?: number;
  flow?: number;
  zOffset?: number;
  fan?: number;
  lightTarget?: LightTarget;
  isLightOn?: boolean;
  spools?: SpoolFact[];
  leveling?: Leveling;
}

const LIGHT_NAME = /case_?light|chamber_?(light|led)|cavity_?(light|led)|work_?light|lamp/i;
const LIGHT_TYPES = new Set(['led', 'neopixel', 'dotstar', 'output_pin']);
const GENERIC = 'heater_generic ';

/** What the object list offers beyond the standard objects. */
export function discoverObjects(names: readonly string[]): Discovery {
  const generic = names.filter((n) => n.startsWith(GENERIC) && n.length > GENERIC.length);
  const chamber = generic.find((n) => genericHeaterKind(n.slice(GENERIC.length)) === 'chamber') ?? null;
  const dryers = generic
    .filter((n) => genericHeaterKind(n.slice(GENERIC.length)) === 'dryer')
    .sort()
    .slice(0, 2);
  let light: LightTarget | null = null;
  let lightObject: string | null = null;
  for (const name of names) {
    const space = name.indexOf(' ');
    if (space < 0) continue;
    const type = name.slice(0, space);
    const short = name.slice(space + 1);
    if (LIGHT_TYPES.has(type) && LIGHT_NAME.test(short)) {
      light = { kind: type === 'output_pin' ? 'pin' : 'led', name: short };
      lightObject = name;
      break;
    }
  }
  const leveling: Leveling | null = names.includes('quad_gantry_level') ? 'QUAD_GANTRY_LEVEL' : names.includes('z_tilt') ? 'Z_TILT_ADJUST' : null;
  return { chamber, dryers, light, lightObject, hasSaveVariables: names.includes('save_variables'), leveling };
}

/** The objects of one poll: the standard ones plus the discovered ones. */
export function factsObjects(discovery: Discovery | null): ObjectFields {
  const heat = ['temperature', 'target', 'power'];
  const objects: Record<string, readonly string[]> = {
    extruder: heat,
    extruder1: heat,
    heater_bed: heat,
    print_stats: ['filename', 'message', 'info'],
    bed_mesh: ['probed_matrix'],
    webhooks: ['state', 'state_message'],
    gcode_move: ['speed_factor', 'extrude_factor', 'homing_origin'],
    fan: ['speed'],
  };
  if (discovery) {
    for (const name of [discovery.chamber, ...discovery.dryers]) if (name) objects[name] = heat;
    if (discovery.lightObject) objects[discovery.lightObject] = [discovery.light!.kind === 'pin' ? 'value' : 'color_data'];
    if (discovery.hasSaveVariables) objects.save_variables = ['variables'];
  }
  return objects;
}

/** A dock heater of a status heater: it needs a temperature; power is clamped to 0..1. */
function dockHeaterOf(reading: StatusHeater | undefined): Heater | undefined {
  if (reading?.temperature === undefined) return undefined;
  const heater: Heater = { now: reading.temperature, target: reading.target ?? null };
  if (reading.power !== undefined) heater.power = Math.min(1, Math.max(0, reading.power));
  return heater;
}

const named = (object: string, reading: StatusHeater | undefined): NamedHeater | undefined => {
  const heater = dockHeaterOf(reading);
  return heater && { ...heater, object, name: object.slice(GENERIC.length) };
};

/** A 7 × 7 bilinear resample of a probed mesh scaled to 0..1, with its spread in mm; null for a ragged or empty one. */
export function resampleMesh(matrix: unknown): { cells: number[]; range: number } | null {
  if (!Array.isArray(matrix) || matrix.length === 0) return null;
  const width = Array.isArray(matrix[0]) ? matrix[0].length : 0;
  if (width === 0 || !matrix.every((row) => Array.isArray(row) && row.length === width && row.every((v) => finite(v) !== null))) return null;
  const rows = matrix as number[][];
  const at = (fx: number, fy: number) => {
    const x = fx * (width - 1);
    const y = fy * (rows.length - 1);
    const x0 = Math.floor(x),
      y0 = Math.floor(y);
    const x1 = Math.min(width - 1, x0 + 1),
      y1 = Math.min(rows.length - 1, y0 + 1);
    const tx = x - x0,
      ty = y - y0;
    const top = rows[y0]![x0]! * (1 - tx) + rows[y0]![x1]! * tx;
    const bottom = rows[y1]![x0]! * (1 - tx) + rows[y1]![x1]! * tx;
    return top * (1 - ty) + bottom * ty;
  };
  const values: number[] = [];
  for (let r = 0; r < 7; r++) for (let c = 0; c < 7; c++) values.push(at(c / 6, r / 6));
  const all = rows.flat();
  const min = Math.min(...all);
  const range = Math.max(...all) - min;
  return { cells: values.map((v) => (range > 0 ? (v - min) / range : 0.5)), range };
}

/** Spools kept in save_variables as spool_<n>_material and friends, in ascending n. */
export function spoolsOf(variables: unknown): SpoolFact[] {
  const vars = obj(variables);
  const spools: SpoolFact[] = [];
  for (const key of Object.keys(vars)) {
    const match = /^spool_(\d+)_material$/.exec(key);
    if (!match) continue;
    const n = Number(match[1]);
    const material = String(vars[key] ?? '').replace(/^[\s'"]+|[\s'"]+$/g, '');
    const hex = /^#?([0-9a-f]{6})$/i.exec(String(vars[`spool_${n}_color_hex`] ?? '').trim());
    const grams = finite(vars[`spool_${n}_remaining_g`]);
    const loaded = vars[`loaded_${n}`];
    spools.push({ number: n, material, color: hex ? `#${hex[1]}` : null, grams: grams !== null && grams > 0 ? grams : null, loaded: loaded === 1 || loaded === true });
  }
  return spools.sort((a, b) => a.number - b.number);
}

function layerOf(stats: PrintStats | undefined): PrinterFacts['layer'] {
  const current = stats?.currentLayer;
  if (current === undefined || !Number.isSafeInteger(current) || current < 0) return undefined;
  const total = stats?.totalLayer;
  return { current, total: total !== undefined && Number.isSafeInteger(total) && total > 0 ? total : null };
}

/** Facts of one query answer's `status`. */
export function factsOf(status: unknown, discovery: Discovery | null): PrinterFacts {
  const s = obj(status);
  const { webhooks, printStats: stats, gcodeMove: move, heaters } = readStatus(s);
  const isFault = liveStateOf(undefined, webhooks?.state) === 'error';
  const facts: PrinterFacts = { isFault };
  const set = <K extends keyof PrinterFacts>(key: K, value: PrinterFacts[K] | undefined | null) => {
    if (value !== undefined && value !== null) facts[key] = value;
  };
  set('nozzle', dockHeaterOf(heaters.extruder));
  set('nozzle2', dockHeaterOf(heaters.extruder1));
  set('bed', dockHeaterOf(heaters.heater_bed));
  if (discovery?.chamber) set('chamber', named(discovery.chamber, heaters[discovery.chamber]));
  const dryers = (discovery?.dryers ?? []).map((d) => named(d, heaters[d])).filter((d): d is NamedHeater => !!d);
  if (dryers.length) facts.dryers = dryers;
  set('layer', layerOf(stats));
  set('message', (isFault ? text(webhooks?.stateMessage) : null) ?? text(stats?.message));
  set('filename', text(stats?.filename));
  const mesh = resampleMesh(obj(s.bed_mesh).probed_matrix);
  if (mesh) {
    facts.meshCells = mesh.cells;
    facts.meshRange = mesh.range;
  }
  const percent = (v: unknown) => (finite(v) === null ? null : Math.round(finite(v)! * 100));
  set('speed', percent(move?.speedFactor));
  set('flow', percent(move?.extrudeFactor));
  set('zOffset', move?.homingOrigin?.[2]);
  set('fan', percent(obj(s.fan).speed));
  if (discovery?.light && discovery.lightObject) {
    const light = obj(s[discovery.lightObject]);
    if (discovery.light.kind === 'pin' && finite(light.value) !== null) {
      facts.lightTarget = discovery.light;
      facts.isLightOn = finite(light.value)! > 0;
    } else if (discovery.light.kind === 'led' && Array.isArray(light.color_data)) {
      facts.lightTarget = discovery.light;
      facts.isLightOn = light.color_data.some((c) => Array.isArray(c) && c.some((v) => (finite(v) ?? 0) > 0));
    }
  }
  if (discovery?.hasSaveVariables) {
    const spools = spoolsOf(obj(s.save_variables).variables);
    if (spools.length) facts.spools = spools;
  }
  set('leveling', discovery?.leveling);
  return facts;
}

/** The material text of file metadata: distinct non-empty parts joined with ", ". */
export const materialOf = (filamentType: unknown) =>
  typeof filamentType === 'string'
    ? [
        ...new Set(
          filamentType
            .split(';')
            .map((p) => p.trim())
            .filter(Boolean),
        ),
      ].join(', ') || null
    : null;

export type TileKind =
  | 'cameraFirst'
  | 'zFirst'
  | 'heat'
  | 'motion'
  | 'camera'
  | 'z'
  | 'order'
  | 'material'
  | 'cameraPart'
  | 'fault'
  | 'console'
  | 'cameraFault'
  | 'chain'
  | 'last'
  | 'files'
  | 'prep'
  | 'mesh'
  | 'cameraCommand';

export interface TileInputs {
  state: ActionState;
  isFirstLayer: boolean;
  hasOrder: boolean;
  hasMaterial: boolean;
  hasLastJob: boolean;
  hasFiles: boolean;
  hasMesh: boolean;
  recentlyCommanded: boolean;
  hasCamera: boolean;
}

export function dockTiles(i: TileInputs): TileKind[] {
  const when = (flag: boolean, kind: TileKind): TileKind[] => (flag ? [kind] : []);
  let tiles: TileKind[];
  switch (i.state) {
    case 'printing':
      tiles = i.isFirstLayer
        ? ['cameraFirst', 'zFirst', 'heat', 'motion']
        : ['camera', 'heat', 'z', 'motion', ...(i.hasOrder ? (['order'] as TileKind[]) : when(i.hasMaterial, 'material'))];
      break;
    case 'paused':
      tiles = ['camera', 'heat', ...when(i.hasMaterial, 'material'), ...when(i.hasOrder, 'order')];
      break;
    case 'awaiting':
      tiles = ['cameraPart', 'heat', ...when(i.hasOrder, 'order')];
      break;
    case 'error':
      tiles = ['fault', 'heat', 'console', 'cameraFault'];
      break;
    case 'muted':
      tiles = ['chain'];
      break;
    default:
      tiles = [...when(i.hasLastJob, 'last'), ...when(i.hasFiles, 'files'), 'heat', ...when(i.hasMaterial, 'material'), 'prep', ...when(i.hasMesh, 'mesh')];
  }
  if (i.recentlyCommanded && i.hasCamera && !tiles.some((t) => t.startsWith('camera'))) tiles.unshift('cameraCommand');
  return tiles;
}

export const isFirstLayer = (state: ActionState, layer: PrinterFacts['layer'], printDuration: number | undefined) =>
  state === 'printing' && (layer ? layer.current <= 2 : (printDuration ?? 0) < 600);

export type ChainNode = 'hub' | 'vpn' | 'printer' | 'klipper';
export type ChainMark = 'ok' | 'broken' | 'unknown';

const BROKEN_AT: Record<string, ChainNode> = {
  'printers.needsVpnShort': 'vpn',
  'printers.accessStatus.user_no_vpn_peer_short': 'vpn',
  'printers.accessStatus.nftables_not_synced_short': 'vpn',
  'printers.accessStatus.access_revoked_short': 'vpn',
  'printers.accessStatus.device_no_vpn_short': 'printer',
  'printers.inactive': 'printer',
  'printers.offline': 'printer',
  'printers.live.offline': 'printer',
  'workshop.klippy.disconnected': 'klipper',
  'workshop.klippy.startup': 'klipper',
  'workshop.klippy.unknown': 'klipper',
};

/** The link chain of an unreachable printer with the link that broke. */
export function chainNodes(isHub: boolean, vpnDown: boolean, reasonKey: string | null): { node: ChainNode; mark: ChainMark }[] {
  const nodes: ChainNode[] = isHub ? ['hub', 'vpn', 'printer', 'klipper'] : ['hub', 'printer', 'klipper'];
  const broken: ChainNode | null = isHub && vpnDown ? 'vpn' : (BROKEN_AT[reasonKey ?? ''] ?? null);
  const brokenAt = broken ? nodes.indexOf(broken) : -1;
  const okBefore = brokenAt >= 0 ? brokenAt : nodes.indexOf('printer');
  return nodes.map((node, i) => ({ node, mark: i === brokenAt ? 'broken' : i < okBefore ? 'ok' : 'unknown' }));
}

export interface DialScale {
  min: number;
  max: number;
  step: number;
  windowed: boolean;
}

/** The dial's scale: ±30 around a confirmed target while busy, else 0 to the top in steps of 5. */
export function dialScale(top: number, target: number | null, busy: boolean): DialScale {
  const full = Math.max(top, target ?? 0);
  if (busy && target !== null && target > 0) return { min: Math.max(0, target - 30), max: Math.min(full, target + 30), step: 1, windowed: true };
  return { min: 0, max: full, step: 5, windowed: false };
}

/** A typed dial value: clamped to the scale, or refused (null) outside a windowed one. */
export function typedDialValue(value: number, scale: DialScale): number | null {
  if (!Number.isFinite(value)) return null;
  if (value < scale.min || value > scale.max) return scale.windowed ? null : Math.min(scale.max, Math.max(scale.min, value));
  return value;
}

/** A material slot of the dock: a spool of the printer's own variables or a slot the hub knows. */
export interface DockSlot {
  key: string;
  color: string | null;
  material: string;
  grams: number | null;
  active: boolean;
  spoolCode: string | null;
}

interface HubSlot {
  slot?: unknown;
  material_type?: unknown;
  color?: unknown;
  grams_left?: unknown;
  spool_code?: unknown;
}

/** The facts' spools when any, else the device's reported slots, else its declared ones. */
export function dockSlots(spools: readonly SpoolFact[] | undefined, device: { last_poll_slots?: unknown; declared_slots?: unknown } | null): DockSlot[] {
  if (spools?.length) return spools.map((s) => ({ key: String(s.number), color: s.color, material: s.material, grams: s.grams, active: s.loaded, spoolCode: null }));
  const list = (value: unknown) => (Array.isArray(value) ? (value as unknown[]).map(obj) : []);
  const reported = list(device?.last_poll_slots);
  const slots: HubSlot[] = reported.length ? reported : list(device?.declared_slots);
  return slots.map((slot, index) => {
    const grams = finite(slot.grams_left);
    return {
      key: slot.slot !== undefined && slot.slot !== null ? String(slot.slot) : String(index),
      color: text(slot.color),
      material: text(slot.material_type) ?? '',
      grams: grams !== null && grams > 0 ? grams : null,
      active: false,
      spoolCode: text(slot.spool_code),
    };
  });
}

export interface DockOrder {
  name: string;
  seq: number;
  quantity: number;
  done: number | null;
  endedAt: string | null;
}

interface OrderSources {
  leases?: readonly { device_id: number; order_id?: unknown; order_name?: unknown; seq?: unknown; order_quantity?: unknown }[];
  orders?: readonly { order_id?: unknown; counts?: { done?: unknown } }[];
  devices?: readonly { device_id: number; last_attempt?: unknown }[] | null;
}

/** The production order of a device: its lease, else its last attempt while that part is on the bed. */
export function dockOrder(overview: OrderSources | null, deviceId: number | null): DockOrder | null {
  if (!overview || deviceId === null) return null;
  const doneOf = (orderId: unknown) => {
    const order = (overview.orders ?? []).find((o) => o.order_id !== undefined && o.order_id === orderId);
    const done = finite(order?.counts?.done);
    return done !== null && done >= 0 ? done : null;
  };
  const shaped = (name: unknown, seq: unknown, quantity: unknown) =>
    text(name) !== null && Number.isSafeInteger(seq) && (seq as number) >= 1 && Number.isSafeInteger(quantity) && (quantity as number) >= 1;
  const lease = (overview.leases ?? []).find((l) => l.device_id === deviceId);
  if (lease && shaped(lease.order_name, lease.seq, lease.order_quantity))
    return { name: lease.order_name as string, seq: lease.seq as number, quantity: lease.order_quantity as number, done: doneOf(lease.order_id), endedAt: null };
  const attempt = obj((overview.devices ?? []).find((d) => d.device_id === deviceId)?.last_attempt);
  if (attempt.on_bed !== true || !shaped(attempt.order_name, attempt.seq, attempt.order_quantity)) return null;
  return {
    name: attempt.order_name as string,
    seq: attempt.seq as number,
    quantity: attempt.order_quantity as number,
    done: doneOf(attempt.order_id),
    endedAt: text(attempt.ended_at),
  };
}

export interface HistoryJob {
  filename: string;
  status: string;
  endedAt: number | null;
  exists: boolean;
}

/** The newest job, and up to 3 other files still on the printer, newest first, one per name. */
export function lastJobAndFiles(jobs: readonly HistoryJob[] | null | undefined): { lastJob: HistoryJob | null; files: HistoryJob[] } {
  const lastJob = jobs?.[0] ?? null;
  const seen = new Set(lastJob ? [lastJob.filename] : []);
  const files: HistoryJob[] = [];
  for (const job of (jobs ?? []).slice(1)) {
    if (files.length === 3) break;
    if (!job.exists || seen.has(job.filename)) continue;
    seen.add(job.filename);
    files.push(job);
  }
  return { lastJob, files };
}

const FAILED_JOBS = new Set(['error', 'klippy_shutdown', 'klippy_disconnect', 'server_exit', 'interrupted']);

/** The text key of a history job's status, or null for one the dock does not name. */
export const jobStatusKey = (status: string) =>
  status === 'completed' ? 'workshop.dock.job.completed' : status === 'cancelled' ? 'workshop.dock.job.cancelled' : FAILED_JOBS.has(status) ? 'workshop.dock.job.failed' : null;

/** A file name without folders and without its G-code extension. */
export const fileTitle = (filename: string) => stripGcodeExtension(filename.split('/').pop()!);

export const GUARD_AFTER_CHANGE_MS = 700;
export const GUARD_AFTER_OPEN_MS = 400;

/** Ignores presses on controls that may have just moved under the pointer. */
export class ClickGuard {
  private guardedUntil = 0;

  opened(now: number) {
    this.guardedUntil = Math.max(this.guardedUntil, now + GUARD_AFTER_OPEN_MS);
  }

  changed(now: number) {
    this.guardedUntil = Math.max(this.guardedUntil, now + GUARD_AFTER_CHANGE_MS);
  }

  allows(now: number) {
    return now >= this.guardedUntil;
  }

  /** When presses count again, on the clock the guard was given. */
  get until() {
    return this.guardedUntil;
  }
}

// The heater dial: an arc from −100° to +100° (0° at the top, clockwise).
export const DIAL_SWEEP = 100;
export const DIAL_DRAG_LIMIT = 140;

/** The arc angle of a value on the scale. */
export const dialAngle = (value: number, scale: DialScale) =>
  scale.max === scale.min ? -DIAL_SWEEP : -DIAL_SWEEP + ((Math.min(scale.max, Math.max(scale.min, value)) - scale.min) / (scale.max - scale.min)) * 2 * DIAL_SWEEP;

/** The value of an arc angle, rounded to the scale's step. */
export function dialValueAt(angle: number, scale: DialScale): number {
  const share = (Math.min(DIAL_SWEEP, Math.max(-DIAL_SWEEP, angle)) + DIAL_SWEEP) / (2 * DIAL_SWEEP);
  const raw = scale.min + share * (scale.max - scale.min);
  return Math.min(scale.max, Math.max(scale.min, scale.min + Math.round((raw - scale.min) / scale.step) * scale.step));
}

/** The pointer's angle around the dial's centre, 0° at the top, clockwise. */
export const pointerAngle = (dx: number, dy: number) => (Math.atan2(dx, -dy) * 180) / Math.PI;

/** The next accumulated drag angle: follows the pointer across the ±180° seam, held within ±140°. */
export function accumulateAngle(previous: number, pointer: number): number {
  let delta = pointer - (((((previous + 180) % 360) + 360) % 360) - 180);
  if (delta > 180) delta -= 360;
  if (delta < -180) delta += 360;
  return Math.min(DIAL_DRAG_LIMIT, Math.max(-DIAL_DRAG_LIMIT, previous + delta));
}

/** Where the knob shows while dragging: beyond the arc 18 % of the overshoot, within it 30 % of the way to the snapped angle. */
export function knobAngle(raw: number, scale: DialScale): number {
  if (Math.abs(raw) > DIAL_SWEEP) return Math.sign(raw) * (DIAL_SWEEP + 0.18 * (Math.abs(raw) - DIAL_SWEEP));
  return raw + 0.3 * (dialAngle(dialValueAt(raw, scale), scale) - raw);
}

/** Label values of the scale: every 20 when windowed, else 100, 50 or 40 by the top. */
export function dialLabels(scale: DialScale, top: number): number[] {
  const every = scale.windowed ? 20 : top >= 300 ? 100 : top >= 150 ? 50 : 40;
  const labels: number[] = [];
  for (let v = Math.ceil(scale.min / every) * every; v <= scale.max; v += every) labels.push(v);
  return labels;
}

/** The signed change of a dial value, with a true minus sign. */
export const signedChange = (delta: number) => `${delta < 0 ? '−' : '+'}${Math.abs(Math.round(delta))}°`;

const ENCLOSURE_TOP = 120;

export interface DockHeater {
  object: string;
  labelKey: string;
  color: string;
  top: number;
  reading: Heater | undefined;
}

/** The heaters of the heat tile in order: nozzle, nozzle 2 when reported, bed, chamber and dryers when found. */
export function dockHeaters(facts: PrinterFacts | null): DockHeater[] {
  const heaters: DockHeater[] = [{ object: 'extruder', labelKey: 'pp.hotend', color: HEATER_COLORS.extruder, top: HEATER_HARD_LIMITS.extruder, reading: facts?.nozzle }];
  if (facts?.nozzle2) heaters.push({ object: 'extruder1', labelKey: 'pp.hotend2', color: HEATER_COLORS.extruder1, top: HEATER_HARD_LIMITS.extruder1, reading: facts.nozzle2 });
  heaters.push({ object: 'heater_bed', labelKey: 'pp.bed', color: HEATER_COLORS.bed, top: HEATER_HARD_LIMITS.bed, reading: facts?.bed });
  if (facts?.chamber) heaters.push({ object: facts.chamber.object, labelKey: 'pp.chamber', color: HEATER_COLORS.chamber, top: ENCLOSURE_TOP, reading: facts.chamber });
  (facts?.dryers ?? []).forEach((dryer, i) =>
    heaters.push({
      object: dryer.object,
      labelKey: `pp.drying${i + 1}`,
      color: i === 0 ? HEATER_COLORS.dryingChamber1 : HEATER_COLORS.dryingChamber2,
      top: ENCLOSURE_TOP,
      reading: dryer,
    }),
  );
  return heaters;
}

export interface DockPalette {
  fill: string;
  soft: string;
  line: string;
}

const RESTING_LOOK: DockPalette = { fill: 'var(--color-dock-resting)', soft: 'rgba(235,235,239,.09)', line: 'rgba(235,235,239,.3)' };

/** The dock's colours of a state. */
export const DOCK_PALETTE: Record<ActionState, DockPalette> = {
  printing: { fill: 'var(--color-accent-purple)', soft: 'rgba(168,176,255,.16)', line: 'rgba(168,176,255,.42)' },
  paused: { fill: 'var(--color-accent-blue)', soft: 'rgba(168,229,250,.14)', line: 'rgba(168,229,250,.42)' },
  awaiting: { fill: 'var(--color-accent-amber)', soft: 'rgba(253,186,79,.14)', line: 'rgba(253,186,79,.42)' },
  error: { fill: 'var(--color-accent-rose)', soft: 'rgba(255,138,149,.14)', line: 'rgba(255,138,149,.42)' },
  idle: RESTING_LOOK,
  not_participating: RESTING_LOOK,
  muted: { fill: 'var(--color-dock-muted)', soft: 'rgba(235,235,239,.07)', line: 'rgba(235,235,239,.24)' },
};
