// The workshop's printer views: state and reason of each printer, whether its
// bed is known to be free, its body shape and its place on the floor. Pure.
import { fleetDisplayName } from '../services/printers/fleetModel';
import type { OverviewDevice, ProductionOverview } from '../services/printers/fleetModel';
import { LIVE_STATE_TEXT, liveStateOf, liveStateText, type LiveStatus } from '../services/printers/liveStatus';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { hubDeviceIdOf } from '../services/printers/endpoint';
import { layoutPrinters, type Shape } from './layout';

export type ViewState = 'printing' | 'paused' | 'awaiting' | 'error' | 'idle' | 'muted';

export const NOT_PARTICIPATING = 'production.fleet.group.not_participating';

export interface PrinterView {
  kind: 'moonraker';
  id: string;
  x: number;
  z: number;
  yaw: number;
  row: number;
  stop: number;
  shape: Shape;
  state: ViewState;
  reasonKey: string | null;
  name: string;
  live: LiveStatus;
  progress: number;
  hover: number;
  part: unknown;
  partColor: string | null;
  isOffProduction: boolean;
  isBedKnownClear: boolean;
}

export const STATE_LOOK: Record<ViewState, { color: string; mark: 'disc' | 'bars' | 'diamond' | 'triangle' | 'ring' | 'dash' }> = {
  printing: { color: 'var(--color-accent-purple)', mark: 'disc' },
  paused: { color: 'var(--color-accent-blue)', mark: 'bars' },
  awaiting: { color: 'var(--color-accent-amber)', mark: 'diamond' },
  error: { color: 'var(--color-accent-rose)', mark: 'triangle' },
  idle: { color: 'rgba(235,235,239,.62)', mark: 'ring' },
  muted: { color: 'rgba(235,235,239,.4)', mark: 'dash' },
};

/** The word shown for a view's state: the fleet's own word wherever the state is one the printer answered. */
export function stateWordKey(view: Pick<PrinterView, 'state' | 'reasonKey'>): string {
  if (view.state === 'muted') return view.reasonKey ?? 'printers.unavailable';
  return view.state === 'awaiting' ? 'workshop.state.awaiting' : LIVE_STATE_TEXT[view.state];
}

const ACCESS_KEYS: Record<string, string> = {
  device_not_activated: 'printers.inactive',
  device_no_vpn: 'printers.accessStatus.device_no_vpn_short',
  access_revoked: 'printers.accessStatus.access_revoked_short',
  user_no_vpn_peer: 'printers.accessStatus.user_no_vpn_peer_short',
  nftables_not_synced: 'printers.accessStatus.nftables_not_synced_short',
  device_offline: 'printers.offline',
};
const UNREAD = new Set(['offline', 'checking', 'novpn']);

/** The printer's production device: absent ("none"), missing from the list ("not found") or found. */
export type ProductionDevice = { kind: 'none' } | { kind: 'notFound' } | { kind: 'device'; device: OverviewDevice };

export function productionDeviceOf(printer: PrinterRecord, overview: ProductionOverview | null): ProductionDevice {
  const deviceId = hubDeviceIdOf(printer);
  const devices = overview?.devices;
  if (deviceId === null || !Array.isArray(devices)) return { kind: 'none' };
  const device = devices.find((d) => d.device_id === deviceId);
  return device ? { kind: 'device', device } : { kind: 'notFound' };
}

export function accessStatusOf(printer: PrinterRecord): string | undefined {
  if (printer.source !== 'cloud') return undefined;
  const status = (printer.access as { status?: unknown } | undefined)?.status;
  return typeof status === 'string' ? status : undefined;
}

export function printerState(printer: PrinterRecord, live: LiveStatus, production: ProductionDevice): { state: ViewState; reasonKey: string | null } {
  const muted = (reasonKey: string) => ({ state: 'muted' as const, reasonKey });
  const plain = (state: ViewState) => ({ state, reasonKey: null });
  if (printer.source === 'local' && printer.printerVpnFailed) return muted('remoteAccess.vpnFailed');
  const access = accessStatusOf(printer);
  if (access !== undefined && access !== 'ok') return muted(ACCESS_KEYS[access] ?? 'printers.unavailable');
  if (liveStateOf(live.printState, live.klippyState ?? live.webhooksState) === 'error') return plain('error');
  if (live.status === 'printing' || live.status === 'paused' || live.status === 'error') return plain(live.status);
  // Not answering, or answering without its print state read: the fleet's word for it.
  if (UNREAD.has(live.status) || (live.status === 'online' && (live.klippyState !== undefined || liveStateText(live) !== LIVE_STATE_TEXT.online)))
    return muted(liveStateText(live));
  if (production.kind === 'none') return plain('idle');
  if (production.kind === 'device') {
    const { device } = production;
    if (device.bed_state !== 'clear' && device.last_attempt?.on_bed === true) return plain('awaiting');
    if (device.participating) return plain(device.bed_state === 'clear' ? 'idle' : 'awaiting');
  }
  return muted(NOT_PARTICIPATING);
}

export function isBedKnownClear(live: LiveStatus, production: ProductionDevice, wantsOverview: boolean, overview: ProductionOverview | null): boolean {
  if (wantsOverview && !overview) return false;
  if (live.webhooksState !== undefined && live.webhooksState !== 'ready') return false;
  if (production.kind === 'device') return production.device.bed_state === 'clear';
  return live.printState === 'standby' && live.webhooksState === 'ready';
}

export function shapeOf(modelKey: string | null | undefined): Shape {
  const key = (modelKey ?? '').trim().toLowerCase();
  if (key === 'rk730') return 'rk730';
  return /x-?max/.test(key) ? 'enclosed' : 'open';
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

/** The model key a view's shape comes from: stored on this computer or the hub, else detected. */
export function modelKeyOf(printer: PrinterRecord, production: ProductionDevice, detected: (id: string) => string | null): string | null {
  const stored =
    printer.source === 'local'
      ? text(printer.catalogModelKey)
      : ((production.kind === 'device' ? text(production.device.printer_model_key) : null) ?? text(printer.printer_model_key));
  return stored ?? detected(String(printer.id));
}

export interface ViewInputs {
  printers: readonly PrinterRecord[];
  live: ReadonlyMap<string, LiveStatus>;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  parts?: ReadonlyMap<string, unknown>;
  detectedModel?: (id: string) => string | null;
}

/** Views of the Klipper printers of the list, in list order, laid out on the floor. */
export function buildViews({ printers, live, overview, wantsOverview, parts, detectedModel = () => null }: ViewInputs): PrinterView[] {
  const spots = layoutPrinters(printers.length);
  return printers.map((printer, index) => {
    const id = String(printer.id);
    const status = live.get(id) ?? { status: 'checking' };
    const production = productionDeviceOf(printer, overview);
    const { state, reasonKey } = printerState(printer, status, production);
    const part = state === 'printing' || state === 'paused' ? (parts?.get(id) ?? null) : null;
    return {
      kind: 'moonraker',
      id,
      ...spots[index]!,
      shape: shapeOf(modelKeyOf(printer, production, detectedModel)),
      state,
      reasonKey,
      name: fleetDisplayName(printer),
      live: status,
      progress: status.progress ?? 0,
      hover: 0,
      part,
      partColor: null,
      isOffProduction: reasonKey === NOT_PARTICIPATING,
      isBedKnownClear: isBedKnownClear(status, production, wantsOverview, overview),
    };
  });
}

const COMPARED = ['id', 'shape', 'x', 'z', 'yaw', 'row', 'stop', 'state', 'progress', 'hover', 'part', 'partColor', 'isOffProduction', 'isBedKnownClear'] as const;

export function sameViews(a: readonly PrinterView[], b: readonly PrinterView[]): boolean {
  return a.length === b.length && a.every((view, i) => COMPARED.every((field) => view[field] === b[i]![field]));
}
