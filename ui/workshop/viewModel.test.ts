import { describe, expect, it } from 'vitest';
import type { OverviewDevice, ProductionOverview } from '../services/printers/fleetModel';
import { liveStateText, polledLiveState, type LiveStatus } from '../services/printers/liveStatus';
import { tileBadge } from '../fleet/dashboard/badges';
import type { HubPrinter, LocalPrinter, PrinterRecord } from '../services/printers/printerRecord';
import { buildViews, isBedKnownClear, printerState, productionDeviceOf, sameViews, shapeOf, stateWordKey } from './viewModel';

const local = (extra: Partial<LocalPrinter> = {}): LocalPrinter => ({ source: 'local', id: 'local:a', name: 'A', host: '127.0.47.1', port: 7125, addedAt: '', ...extra });
const hub = (status?: string, extra: Partial<HubPrinter> = {}): HubPrinter => ({ source: 'cloud', id: 7, ...(status ? { access: { status } } : {}), ...extra });
const device = (extra: Partial<OverviewDevice>): OverviewDevice => ({ device_id: 7, bed_state: 'clear', participating: true, ...extra });
const overviewWith = (...devices: OverviewDevice[]): ProductionOverview => ({ leases: [], queues: [], devices });
const idle: LiveStatus = { status: 'idle', printState: 'standby', webhooksState: 'ready' };

const stateOf = (printer: PrinterRecord, live: LiveStatus, overview: ProductionOverview | null = null) => {
  const { state, reasonKey } = printerState(printer, live, productionDeviceOf(printer, overview));
  return state === 'muted' ? `muted(${reasonKey})` : state;
};

describe('printer state', () => {
  it.each<[string, PrinterRecord, LiveStatus, ProductionOverview | null, string]>([
    ['vpn failed local', local({ printerVpnFailed: true }), { status: 'printing' }, null, 'muted(remoteAccess.vpnFailed)'],
    ['not activated', hub('device_not_activated'), idle, null, 'muted(printers.inactive)'],
    ['no vpn on device', hub('device_no_vpn'), idle, null, 'muted(printers.accessStatus.device_no_vpn_short)'],
    ['revoked', hub('access_revoked'), idle, null, 'muted(printers.accessStatus.access_revoked_short)'],
    ['no peer', hub('user_no_vpn_peer'), idle, null, 'muted(printers.accessStatus.user_no_vpn_peer_short)'],
    ['nftables beats a live print', hub('nftables_not_synced'), { status: 'printing', progress: 0.5 }, null, 'muted(printers.accessStatus.nftables_not_synced_short)'],
    ['device offline', hub('device_offline'), idle, null, 'muted(printers.offline)'],
    ['unknown access', hub('weird'), idle, null, 'muted(printers.unavailable)'],
    ['access ok goes on', hub('ok'), { status: 'printing' }, null, 'printing'],
    ['webhooks shutdown', local(), { status: 'printing', webhooksState: 'shutdown' }, null, 'error'],
    ['webhooks error', local(), { status: 'idle', webhooksState: 'error' }, null, 'error'],
    ['paused', local(), { status: 'paused' }, null, 'paused'],
    ['live error', local(), { status: 'error' }, null, 'error'],
    ['offline', local(), { status: 'offline' }, null, 'muted(printers.live.offline)'],
    ['checking', local(), { status: 'checking' }, null, 'muted(printers.live.checking)'],
    ['novpn', hub(), { status: 'novpn' }, null, 'muted(printers.needsVpnShort)'],
    ['klippy shutdown', local(), { status: 'online', klippyState: 'shutdown' }, null, 'error'],
    ['klippy error', local(), { status: 'online', klippyState: 'error' }, null, 'error'],
    ['klippy disconnected', local(), { status: 'online', klippyState: 'disconnected' }, null, 'muted(workshop.klippy.disconnected)'],
    ['klippy startup', local(), { status: 'online', klippyState: 'startup' }, null, 'muted(workshop.klippy.startup)'],
    ['klippy ready, objects unread', local(), { status: 'online', klippyState: 'ready' }, null, 'muted(printers.online)'],
    ['klippy starting', local(), { status: 'online', printState: 'standby', webhooksState: 'startup' }, null, 'muted(workshop.klippy.startup)'],
    ['webhooks shutdown in capitals', local(), { status: 'idle', webhooksState: ' Shutdown' }, null, 'error'],
    ['klippy other', local(), { status: 'online', klippyState: '' }, null, 'muted(workshop.klippy.unknown)'],
    ['local without hub link', local(), idle, overviewWith(device({})), 'idle'],
    ['no device list yet', hub(), idle, { leases: [], queues: [], devices: null }, 'idle'],
    ['part left on the bed', hub(), idle, overviewWith(device({ participating: false, bed_state: 'awaiting_removal', last_attempt: { on_bed: true } })), 'awaiting'],
    ['participating, clear', hub(), idle, overviewWith(device({})), 'idle'],
    ['participating, not clear', hub(), idle, overviewWith(device({ bed_state: 'awaiting_removal' })), 'awaiting'],
    ['not participating', hub(), idle, overviewWith(device({ participating: false })), 'muted(production.fleet.group.not_participating)'],
    ['missing from the list', hub(), idle, overviewWith(device({ device_id: 8 })), 'muted(production.fleet.group.not_participating)'],
    ['linked local follows its device', local({ hubDeviceId: 7 }), idle, overviewWith(device({ bed_state: 'awaiting_removal' })), 'awaiting'],
  ])('%s', (_, printer, live, overview, expected) => {
    expect(stateOf(printer, live, overview)).toBe(expected);
  });

  it('words a muted state by its reason, else "unavailable", and an answered state as the fleet does', () => {
    expect(stateWordKey({ state: 'muted', reasonKey: 'printers.live.offline' })).toBe('printers.live.offline');
    expect(stateWordKey({ state: 'muted', reasonKey: null })).toBe('printers.unavailable');
    expect(stateWordKey({ state: 'awaiting', reasonKey: null })).toBe('workshop.state.awaiting');
    expect(stateWordKey({ state: 'idle', reasonKey: null })).toBe('printers.live.idle');
  });
});

describe('isBedKnownClear', () => {
  const clear = overviewWith(device({}));
  it.each<[string, PrinterRecord, LiveStatus, boolean, ProductionOverview | null, boolean]>([
    ['overview wanted, not loaded', hub(), idle, true, null, false],
    ['webhooks not ready', hub(), { ...idle, webhooksState: 'startup' }, true, clear, false],
    ['device clear', hub(), idle, true, clear, true],
    ['device awaiting', hub(), idle, true, overviewWith(device({ bed_state: 'awaiting_removal' })), false],
    ['device clear, printer not standby', hub(), { status: 'idle', printState: 'complete' }, true, clear, true],
    ['no device: standby and ready', local(), idle, false, null, true],
    ['no device: complete', local(), { ...idle, printState: 'complete' }, false, null, false],
    ['no device: webhooks unknown', local(), { status: 'idle', printState: 'standby' }, false, null, false],
    ['device not found falls back to live', hub(), idle, true, overviewWith(device({ device_id: 9 })), true],
  ])('%s', (_, printer, live, wants, overview, expected) => {
    expect(isBedKnownClear(live, productionDeviceOf(printer, overview), wants, overview)).toBe(expected);
  });
});

describe('views', () => {
  it.each([
    ['rk730', 'rk730'],
    [' RK730 ', 'rk730'],
    ['qidi-x-max3', 'enclosed'],
    ['xmax', 'enclosed'],
    ['voron', 'open'],
    [null, 'open'],
  ])('shape of %j is %s', (key, shape) => {
    expect(shapeOf(key)).toBe(shape);
  });

  it('builds views in list order with names, shapes, the detected model and equal lists compare equal', () => {
    const printers: PrinterRecord[] = [
      local({ id: 'local:1', name: 'Left', catalogModelKey: 'rk730' }),
      hub(undefined, { id: 7, printer_serial: 'SN7' }),
      local({ id: 'local:3', name: '' }),
    ];
    const live = new Map<string, LiveStatus>([['local:1', { status: 'printing', progress: 0.25 }]]);
    const inputs = { printers, live, overview: null, wantsOverview: false, detectedModel: (id: string) => (id === 'local:3' ? 'X-Max 3' : null) };
    const views = buildViews(inputs);
    expect(views.map((v) => [v.id, v.name, v.shape, v.state, v.stop, v.progress])).toEqual([
      ['local:1', 'Left', 'rk730', 'printing', 1, 0.25],
      ['7', 'SN7', 'open', 'muted', 2, 0],
      ['local:3', '#local:3', 'enclosed', 'muted', 3, 0],
    ]);
    expect(sameViews(views, buildViews(inputs))).toBe(true);
    const moved = buildViews({ ...inputs, live: new Map([['local:1', { status: 'printing', progress: 0.3 }]]) });
    expect(sameViews(views, moved)).toBe(false);
  });
});

describe('one printer, one word', () => {
  // [what, the fleet probe's status, the page's poll] — the list tile, the workshop tag and the page header name it alike.
  it.each<[string, LiveStatus, Parameters<typeof polledLiveState>[0], string]>([
    [
      'Klipper shut down',
      { status: 'error', printState: 'standby', webhooksState: 'shutdown' },
      { isConnected: true, failed: false, printState: 'standby', klippyState: 'shutdown' },
      'printers.live.error',
    ],
    [
      'printing',
      { status: 'printing', printState: 'printing', webhooksState: 'ready' },
      { isConnected: true, failed: false, printState: 'printing', klippyState: 'ready' },
      'printers.live.printing',
    ],
    ['standing by', idle, { isConnected: true, failed: false, printState: 'standby', klippyState: 'ready' }, 'printers.live.idle'],
    [
      'Klipper starting',
      { status: 'online', printState: 'standby', webhooksState: 'startup' },
      { isConnected: true, failed: false, printState: 'standby', klippyState: 'startup' },
      'workshop.klippy.startup',
    ],
    [
      'Klipper disconnected',
      { status: 'online', klippyState: 'disconnected' },
      { isConnected: true, failed: false, printState: 'standby', klippyState: 'disconnected' },
      'workshop.klippy.disconnected',
    ],
    ['not answering', { status: 'offline' }, { isConnected: false, failed: true, printState: 'standby', klippyState: 'ready' }, 'printers.live.offline'],
  ])('%s', (_, live, poll, word) => {
    const tile = tileBadge(local(), live, false, false).textKey;
    const tag = stateWordKey(printerState(local(), live, { kind: 'none' }));
    const header = liveStateText({ status: polledLiveState(poll), klippyState: poll.klippyState });
    expect({ tile, tag, header }).toEqual({ tile: word, tag: word, header: word });
  });
});
