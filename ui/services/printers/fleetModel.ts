// The fleet tile model: every printer sorted into the group that tells what it
// does for production now, with fixed order inside each group. Pure.
import { hubDeviceIdOf, printerTarget } from './endpoint';
import type { LiveStatus } from './liveStatus';
import type { PrinterRecord } from './printerRecord';

export const FLEET_GROUPS = ['printing', 'awaiting_removal', 'idle', 'attention', 'offline', 'not_participating', 'not_in_cloud'] as const;
export type FleetGroup = (typeof FLEET_GROUPS)[number];
export type IdleWhy = 'no_work' | 'not_in_queue' | 'work_not_taken' | 'work_blocked' | 'no_compatible_work' | 'not_polling' | 'unknown';
export type OfflineWhy = 'access' | 'novpn' | 'offline' | 'checking';

export interface Slot {
  slot?: unknown;
  material_type?: unknown;
  color?: unknown;
}
export interface OverviewDevice {
  device_id: number;
  printer_model_key?: string | null;
  bed_state?: string;
  bed_changed_at?: string | null;
  last_attempt?: { on_bed?: boolean } | null;
  participating?: boolean;
  idle_reason?: string | null;
  last_poll_slots?: Slot[] | null;
  declared_slots?: Slot[] | null;
}
export interface ProductionOverview {
  leases: { device_id: number }[];
  queues: { queue_id: number | string; device_ids: number[]; idle_reason?: string | null }[];
  devices?: OverviewDevice[] | null;
}
export interface FleetSeed {
  key: string;
  name: string;
  deviceId: number | null;
  accessStatus?: string;
  modelKey: string | null;
}
export interface DisplaySlot {
  slot: string;
  materialType: string;
  color: string | null;
  declared: boolean;
}
type DeviceOf<O extends ProductionOverview> = NonNullable<O['devices']>[number];

/** A tile, typed by the overview it was built from so that callers keep their lease and device types. */
export interface FleetTile<O extends ProductionOverview = ProductionOverview> {
  key: string;
  name: string;
  deviceId: number | null;
  live: LiveStatus;
  lease: O['leases'][number] | null;
  queueIds: O['queues'][number]['queue_id'][];
  source: 'queue' | 'manual' | 'preparing' | null;
  idleWhy: IdleWhy | null;
  offlineWhy: OfflineWhy | null;
  etaSecs: number | null;
  device: DeviceOf<O> | null;
  modelKey: string | null;
  slots: DisplaySlot[];
  notParticipatingWhy: 'off' | 'model_missing' | null;
  group: FleetGroup;
}
export interface FleetView<O extends ProductionOverview = ProductionOverview> {
  tiles: FleetTile<O>[];
  byGroup: Record<FleetGroup, FleetTile<O>[]>;
}

/** The key of a printer's tile and live status: its id as text. */
export const printerKey = (printer: { id: unknown }) => String(printer.id);

const filled = (value: unknown) => (typeof value === 'string' || typeof value === 'number') && String(value) !== '';

export function fleetDisplayName(printer: PrinterRecord): string {
  const name = [printer.printer_name, printer.name, printer.printer_serial].find(filled);
  return name !== undefined ? String(name) : `#${printer.id}`;
}

export const sameDeviceId = (a: unknown, b: unknown) => a === b;
export const findByDeviceId = (printers: readonly PrinterRecord[], deviceId: number) => printers.find((p) => sameDeviceId(hubDeviceIdOf(p), deviceId));
export function nameByDeviceId(printers: readonly PrinterRecord[], deviceId: number): string {
  const printer = findByDeviceId(printers, deviceId);
  return printer ? fleetDisplayName(printer) : `#${deviceId}`;
}

export function fleetSeed(printer: PrinterRecord): FleetSeed {
  const key = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
  const seed: FleetSeed = {
    key: printerKey(printer),
    name: fleetDisplayName(printer),
    deviceId: hubDeviceIdOf(printer),
    modelKey: printer.source === 'local' ? (key(printer.printer_model_key) ?? key(printer.catalogModelKey)) : key(printer.printer_model_key),
  };
  if (printer.source === 'cloud') {
    const status = (printer.access as { status?: unknown } | undefined)?.status;
    if (typeof status === 'string') seed.accessStatus = status;
  }
  return seed;
}

const COPIED = ['lastCheck', 'progress', 'filename', 'printDuration', 'klippyState', 'printState', 'webhooksState'] as const;

export function fleetLiveStatus(printer: PrinterRecord, result: LiveStatus | undefined, vpnConnected: boolean): LiveStatus {
  if (result) {
    const live: Record<string, unknown> = { status: result.status };
    for (const field of COPIED) if (result[field] !== undefined) live[field] = result[field];
    return live as unknown as LiveStatus;
  }
  if (!printerTarget(printer)) return { status: 'offline' };
  return { status: printer.source === 'local' || vpnConnected ? 'checking' : 'novpn' };
}

export const fleetLiveFor = (printer: PrinterRecord, result: LiveStatus | undefined, vpnConnected: boolean) =>
  fleetLiveStatus(printer, printer.source === 'cloud' && !vpnConnected ? undefined : result, vpnConnected);

export function etaSeconds(progress: number | undefined | null, elapsed: number | undefined | null): number | null {
  if (typeof progress !== 'number' || typeof elapsed !== 'number' || !Number.isFinite(progress) || !Number.isFinite(elapsed) || elapsed < 0) return null;
  if (progress >= 1) return 0;
  if (progress < 0.02) return null;
  return Math.round((elapsed * (1 - progress)) / progress);
}

export function fleetEtaLabel(seconds: number, t: (key: string, values?: Record<string, number>) => string): string {
  const minutes = Math.floor(seconds / 60 + 0.5);
  if (minutes < 1) return t('production.fleet.eta.lessMinute');
  const hours = Math.floor(minutes / 60);
  return hours === 0 ? t('production.fleet.eta.m', { m: minutes }) : t('production.fleet.eta.hm', { h: hours, m: minutes % 60 });
}

export function hasPolledSlots(device: Pick<OverviewDevice, 'last_poll_slots'> | null | undefined): boolean {
  return Array.isArray(device?.last_poll_slots) && device.last_poll_slots.length > 0;
}

const hasMaterial = (slot: Slot) => typeof slot.material_type === 'string' && slot.material_type.trim() !== '';

export function materialSlots(device: OverviewDevice | null | undefined): { slots: Slot[]; source: 'sensors' | 'operator' | 'none' } {
  if (hasPolledSlots(device)) return { slots: device!.last_poll_slots!.filter(hasMaterial), source: 'sensors' };
  const declared = (Array.isArray(device?.declared_slots) ? device.declared_slots : []).filter(hasMaterial);
  return declared.length ? { slots: declared, source: 'operator' } : { slots: [], source: 'none' };
}

export function slotsForDisplay({ slots, source }: ReturnType<typeof materialSlots>): DisplaySlot[] {
  return slots.map((slot, index) => ({
    slot: slot.slot !== undefined && slot.slot !== null ? String(slot.slot) : String(index),
    materialType: typeof slot.material_type === 'string' ? slot.material_type : '',
    color: typeof slot.color === 'string' ? slot.color : null,
    declared: source === 'operator',
  }));
}

const IDLE_REASONS: Record<string, IdleWhy> = {
  empty: 'no_work',
  no_material: 'work_not_taken',
  attempt_limit_reached: 'work_blocked',
  no_compatible_work: 'no_compatible_work',
  not_polling: 'not_polling',
};

type Placement = Pick<FleetTile, 'group' | 'source' | 'idleWhy' | 'offlineWhy' | 'etaSecs' | 'notParticipatingWhy'>;
const place = (group: FleetGroup, extra: Partial<Placement> = {}): Placement => ({
  group,
  source: null,
  idleWhy: null,
  offlineWhy: null,
  etaSecs: null,
  notParticipatingWhy: null,
  ...extra,
});

function productionGroup(
  seed: FleetSeed,
  overview: ProductionOverview | null,
  queues: readonly ProductionOverview['queues'][number][],
  device: OverviewDevice | null,
  modelKey: string | null,
): Placement {
  if (seed.deviceId === null) return place('not_in_cloud');
  if (!overview) return place('idle', { idleWhy: 'unknown' });
  if (!overview.devices) {
    if (!queues.length) return place('idle', { idleWhy: 'not_in_queue' });
    if (queues.some((q) => q.idle_reason === 'no_material')) return place('idle', { idleWhy: 'work_not_taken' });
    if (queues.some((q) => q.idle_reason === 'attempt_limit_reached')) return place('idle', { idleWhy: 'work_blocked' });
    return place('idle', { idleWhy: 'no_work' });
  }
  if (device && device.bed_state !== 'clear' && device.last_attempt?.on_bed) return place('awaiting_removal');
  if (device?.participating) {
    if (device.bed_state !== 'clear') return place('awaiting_removal');
    return place('idle', { idleWhy: IDLE_REASONS[device.idle_reason ?? ''] ?? 'unknown' });
  }
  return place('not_participating', { notParticipatingWhy: modelKey ? 'off' : 'model_missing' });
}

function placeTile(
  seed: FleetSeed,
  live: LiveStatus,
  lease: unknown,
  overview: ProductionOverview | null,
  queues: readonly ProductionOverview['queues'][number][],
  device: OverviewDevice | null,
  modelKey: string | null,
): Placement {
  if (seed.accessStatus !== undefined && seed.accessStatus !== 'ok') return place('offline', { offlineWhy: 'access' });
  const status = live.status;
  if (status === 'novpn' || status === 'offline' || status === 'checking') return place(seed.deviceId === null ? 'not_in_cloud' : 'offline', { offlineWhy: status });
  if (status === 'error') return place('attention', { source: lease ? 'queue' : null });
  if (status === 'paused' || status === 'printing')
    return place(status === 'paused' ? 'attention' : 'printing', { source: lease ? 'queue' : 'manual', etaSecs: etaSeconds(live.progress, live.printDuration) });
  if (lease) return place('printing', { source: 'preparing' });
  return productionGroup(seed, overview, queues, device, modelKey);
}

const byName = (a: FleetTile, b: FleetTile) => a.name.localeCompare(b.name);
const bedTime = (tile: FleetTile) => {
  const time = tile.device?.bed_changed_at ? Date.parse(tile.device.bed_changed_at) : NaN;
  return Number.isFinite(time) ? time : Infinity;
};
const ORDER: Partial<Record<FleetGroup, (a: FleetTile, b: FleetTile) => number>> = {
  // Infinity - Infinity is NaN, which falls through to the name like a tie.
  printing: (a, b) => (a.etaSecs ?? Infinity) - (b.etaSecs ?? Infinity) || byName(a, b),
  awaiting_removal: (a, b) => {
    const [x, y] = [bedTime(a), bedTime(b)];
    return x === y ? byName(a, b) : x < y ? -1 : 1;
  },
};

export function buildFleet<O extends ProductionOverview>(printers: readonly FleetSeed[], live: ReadonlyMap<string, LiveStatus>, overview: O | null): FleetView<O> {
  const tiles = printers.map((seed): FleetTile<O> => {
    const status = live.get(seed.key) ?? { status: 'checking' };
    const id = seed.deviceId;
    const lease: O['leases'][number] | null = id !== null ? (overview?.leases.find((l) => l.device_id === id) ?? null) : null;
    const queues: O['queues'][number][] = id !== null ? (overview?.queues.filter((q) => q.device_ids.includes(id)) ?? []) : [];
    const device: DeviceOf<O> | null = id !== null ? (overview?.devices?.find((d) => d.device_id === id) ?? null) : null;
    const modelKey = device ? device.printer_model_key || null : seed.modelKey;
    return {
      key: seed.key,
      name: seed.name,
      deviceId: id,
      live: status,
      lease,
      queueIds: queues.map((q) => q.queue_id),
      device,
      modelKey,
      slots: slotsForDisplay(materialSlots(device)),
      ...placeTile(seed, status, lease, overview, queues, device, modelKey),
    };
  });
  const byGroup = Object.fromEntries(FLEET_GROUPS.map((group) => [group, tiles.filter((tile) => tile.group === group).sort(ORDER[group] ?? byName)])) as Record<
    FleetGroup,
    FleetTile<O>[]
  >;
  return { tiles, byGroup };
}
