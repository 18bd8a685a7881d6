// The fleet model: every printer of the printer list as a tile, grouped by
// what it does for production, from its live state and the hub overview.
import type { PrinterRecord } from '../fleet';
import type { Lease, Overview, ProductionDevice } from './productionApi';

export const FLEET_GROUPS = ['printing', 'awaiting_removal', 'idle', 'attention', 'offline', 'not_participating', 'not_in_cloud'] as const;
export type FleetGroup = (typeof FLEET_GROUPS)[number];

export type OfflineWhy = 'access' | 'novpn' | 'offline' | 'checking';
export type IdleWhy = 'no_work' | 'not_in_queue' | 'unknown' | 'work_blocked' | 'work_not_taken' | 'no_compatible_work' | 'not_polling';
export type NotParticipatingWhy = 'off' | 'model_missing';
export type TileSource = 'queue' | 'manual' | 'preparing' | null;

export interface LiveState {
  status: string;
  lastCheck?: number;
  progress?: number;
  filename?: string;
  printDuration?: number;
  // A single failed probe after a good one, not yet counted.
  lastCheckMissed?: boolean;
}

export interface SlotChip {
  slot: string;
  materialType: string;
  color: string | null;
  declared: boolean;
}

export interface FleetTile {
  key: string;
  name: string;
  deviceId: number | null;
  live: LiveState;
  lease: Lease | null;
  queueIds: string[];
  source: TileSource;
  idleWhy: IdleWhy | null;
  offlineWhy: OfflineWhy | null;
  notParticipatingWhy: NotParticipatingWhy | null;
  etaSecs: number | null;
  device: ProductionDevice | null;
  modelKey: string | null;
  slots: SlotChip[];
  group: FleetGroup;
}

export interface FleetView {
  tiles: FleetTile[];
  byGroup: Record<FleetGroup, FleetTile[]>;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function printerKey(printer: PrinterRecord): string {
  return String(printer.id);
}

export function printerDisplayName(printer: PrinterRecord): string {
  return text(printer.printer_name) ?? text(printer.name) ?? text(printer.printer_serial) ?? `#${printer.id}`;
}

export function hubDeviceIdOf(printer: PrinterRecord): number | null {
  const id = printer.source === 'local' ? printer.hubDeviceId : printer.id;
  return typeof id === 'number' && Number.isSafeInteger(id) && id > 0 ? id : null;
}

export function printerNameByDeviceId(printers: PrinterRecord[], deviceId: number): string {
  const printer = printers.find((p) => hubDeviceIdOf(p) === deviceId);
  return printer ? printerDisplayName(printer) : `#${deviceId}`;
}

export function printerRoute(printer: PrinterRecord): string {
  if (printer.source === 'local') return `/printer/${printer.id}`;
  return `/printer/${text(printer.printer_serial) ?? printer.id}`;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function formatEta(seconds: number, t: Translate): string {
  if (seconds < 30) return t('production.fleet.eta.lessMinute');
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return t('production.fleet.eta.minutes', { m: minutes });
  return t('production.fleet.eta.hours', { h: Math.floor(minutes / 60), m: minutes % 60 });
}

export function etaSeconds(progress: number | undefined, duration: number | undefined): number | null {
  if (typeof progress !== 'number' || typeof duration !== 'number' || duration < 0 || progress < 0.02) return null;
  if (progress >= 1) return 0;
  return Math.round((duration * (1 - progress)) / progress);
}

export const hasSensorSlots = (device: ProductionDevice | null) => (device?.last_poll_slots?.length ?? 0) > 0;

function modelKeyOf(printer: PrinterRecord, device: ProductionDevice | null): string | null {
  if (device?.printer_model_key) return device.printer_model_key;
  if (printer.source === 'local') return text(printer.printer_model_key) ?? text(printer.catalogModelKey);
  return text(printer.printer_model_key);
}

function slotsOf(device: ProductionDevice | null): SlotChip[] {
  if (!device) return [];
  const sensors = hasSensorSlots(device);
  const slots = (sensors ? device.last_poll_slots : device.declared_slots) ?? [];
  return slots
    .map((s, i) => ({ slot: s.slot ?? String(i), materialType: s.material_type, color: s.color ?? null, declared: !sensors }))
    .filter((s) => typeof s.materialType === 'string' && s.materialType !== '');
}

const IDLE_MAP: Record<string, IdleWhy> = {
  empty: 'no_work',
  no_material: 'work_not_taken',
  attempt_limit_reached: 'work_blocked',
  no_compatible_work: 'no_compatible_work',
  not_polling: 'not_polling',
};

function idleFromQueues(overview: Overview, queueIds: string[]): IdleWhy {
  if (queueIds.length === 0) return 'not_in_queue';
  const reasons = overview.queues.filter((q) => queueIds.includes(q.queue_id)).map((q) => q.idle_reason);
  if (reasons.includes('no_material')) return 'work_not_taken';
  if (reasons.includes('attempt_limit_reached')) return 'work_blocked';
  return 'no_work';
}

interface Placement {
  group: FleetGroup;
  source?: TileSource;
  idleWhy?: IdleWhy;
  offlineWhy?: OfflineWhy;
  notParticipatingWhy?: NotParticipatingWhy;
  eta?: boolean;
}

function place(printer: PrinterRecord, live: LiveState, deviceId: number | null, lease: Lease | null, device: ProductionDevice | null, overview: Overview | null, queueIds: string[], modelKey: string | null): Placement {
  const access = printer.source === 'cloud' ? (printer.access as { status?: unknown } | undefined)?.status : 'ok';
  if (printer.source === 'cloud' && access !== undefined && access !== 'ok') return { group: 'offline', offlineWhy: 'access' };
  if (live.status === 'novpn' || live.status === 'offline' || live.status === 'checking') {
    return { group: deviceId === null ? 'not_in_cloud' : 'offline', offlineWhy: live.status as OfflineWhy };
  }
  if (live.status === 'error') return { group: 'attention', source: lease ? 'queue' : null };
  if (live.status === 'paused') return { group: 'attention', source: lease ? 'queue' : 'manual', eta: true };
  if (live.status === 'printing') return { group: 'printing', source: lease ? 'queue' : 'manual', eta: true };
  if (lease) return { group: 'printing', source: 'preparing' };
  if (deviceId === null) return { group: 'not_in_cloud' };
  if (!overview) return { group: 'idle', idleWhy: 'unknown' };
  if (overview.devices === null) return { group: 'idle', idleWhy: idleFromQueues(overview, queueIds) };
  if (device && device.bed_state !== 'clear' && device.last_attempt?.on_bed) return { group: 'awaiting_removal' };
  if (device?.participating && device.bed_state !== 'clear') return { group: 'awaiting_removal' };
  if (device?.participating) return { group: 'idle', idleWhy: device.idle_reason === null ? 'unknown' : (IDLE_MAP[device.idle_reason] ?? 'unknown') };
  return { group: 'not_participating', notParticipatingWhy: modelKey ? 'off' : 'model_missing' };
}

export function buildFleetView(input: { printers: PrinterRecord[]; live: Record<string, LiveState>; overview: Overview | null }): FleetView {
  const { printers, live, overview } = input;
  const tiles = printers.map((printer): FleetTile => {
    const key = printerKey(printer);
    const state = live[key] ?? { status: 'checking' };
    const deviceId = hubDeviceIdOf(printer);
    const lease = deviceId === null ? null : (overview?.leases.find((l) => l.device_id === deviceId) ?? null);
    const device = deviceId === null ? null : (overview?.devices?.find((d) => d.device_id === deviceId) ?? null);
    const queueIds = deviceId === null ? [] : (overview?.queues ?? []).filter((q) => (q.device_ids ?? []).includes(deviceId)).map((q) => q.queue_id);
    const modelKey = modelKeyOf(printer, device);
    const at = place(printer, state, deviceId, lease, device, overview, queueIds, modelKey);
    return {
      key,
      name: printerDisplayName(printer),
      deviceId,
      live: state,
      lease,
      queueIds,
      source: at.source ?? null,
      idleWhy: at.idleWhy ?? null,
      offlineWhy: at.offlineWhy ?? null,
      notParticipatingWhy: at.notParticipatingWhy ?? null,
      etaSecs: at.eta ? etaSeconds(state.progress, state.printDuration) : null,
      device,
      modelKey,
      slots: slotsOf(device),
      group: at.group,
    };
  });
  const byName = (a: FleetTile, b: FleetTile) => a.name.localeCompare(b.name);
  const lastIfNull = (a: number | null, b: number | null) => (a === b ? 0 : a === null ? 1 : b === null ? -1 : a - b);
  const changedAt = (tile: FleetTile) => {
    const time = Date.parse(tile.device?.bed_changed_at ?? '');
    return Number.isNaN(time) ? null : time;
  };
  const byGroup = Object.fromEntries(FLEET_GROUPS.map((group) => [group, tiles.filter((tile) => tile.group === group)])) as Record<FleetGroup, FleetTile[]>;
  byGroup.printing.sort((a, b) => lastIfNull(a.etaSecs, b.etaSecs) || byName(a, b));
  byGroup.awaiting_removal.sort((a, b) => lastIfNull(changedAt(a), changedAt(b)) || byName(a, b));
  for (const group of FLEET_GROUPS.slice(2)) byGroup[group].sort(byName);
  return { tiles, byGroup };
}
