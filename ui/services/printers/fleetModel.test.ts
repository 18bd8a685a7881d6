import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  buildFleet,
  etaSeconds,
  fleetDisplayName,
  fleetEtaLabel,
  fleetLiveFor,
  fleetLiveStatus,
  fleetSeed,
  materialSlots,
  nameByDeviceId,
  slotsForDisplay,
  type FleetSeed,
  type ProductionOverview,
} from './fleetModel';
import { applyProbe, probePrinterStatus, statusFromObjects, type LiveStatus } from './liveStatus';
import type { HubPrinter, LocalPrinter } from './printerRecord';

const local = (extra: Partial<LocalPrinter> = {}): LocalPrinter => ({ source: 'local', id: 'local:a', name: 'Voron', host: '10.0.0.2', port: null, addedAt: 'x', ...extra });
const hub = (extra: Partial<HubPrinter> = {}): HubPrinter => ({ source: 'cloud', id: 5, printer_serial: 'SN5', client_ip: '100.64.0.5', ...extra });

describe('names and live status', () => {
  it.each([
    [hub({ printer_name: 'Big' }), 'Big'],
    [local({ name: '' }), '#local:a'],
    [hub({ printer_name: '' }), 'SN5'],
    [hub({ printer_serial: null }), '#5'],
  ])('display name of %j is %s', (printer, name) => expect(fleetDisplayName(printer)).toBe(name));

  it('names a device by its printer or its id', () => {
    expect([nameByDeviceId([hub()], 5), nameByDeviceId([hub()], 6)]).toEqual(['SN5', '#6']);
  });

  it.each([
    [local(), false, 'checking'],
    [hub(), true, 'checking'],
    [hub(), false, 'novpn'],
    [hub({ client_ip: undefined }), true, 'offline'],
  ])('without a result %j (VPN %s) is %s', (printer, vpn, status) => expect(fleetLiveStatus(printer, undefined, vpn).status).toBe(status));

  it('copies the result, and ignores it for a hub printer while the VPN is down', () => {
    const result: LiveStatus = { status: 'printing', progress: 0.4, filename: 'a.gcode', missedOnce: true };
    expect(fleetLiveStatus(hub(), result, false)).toEqual({ status: 'printing', progress: 0.4, filename: 'a.gcode' });
    expect(fleetLiveFor(hub(), result, false).status).toBe('novpn');
    expect(fleetLiveFor(local(), result, false).status).toBe('printing');
  });
});

describe('ETA', () => {
  it.each([
    [0.01, 600, null],
    [0.5, 600, 600],
    [1, 600, 0],
    [0.5, -1, null],
    [undefined, 600, null],
    [0.3, Number.NaN, null],
  ])('progress %s after %s s → %s', (progress, elapsed, eta) => expect(etaSeconds(progress, elapsed)).toBe(eta));

  const t = (key: string, values?: Record<string, number>) => `${key.split('.').pop()}${values ? JSON.stringify(values) : ''}`;
  it.each([
    [29, 'lessMinute'],
    [90, 'm{"m":2}'],
    [3600, 'hm{"h":1,"m":0}'],
    [3629, 'hm{"h":1,"m":0}'],
    [3630, 'hm{"h":1,"m":1}'],
  ])('%s s reads %s', (seconds, label) => expect(fleetEtaLabel(seconds, t)).toBe(label));
});

describe('material slots', () => {
  it('prefers polled slots, even when none holds material', () => {
    const device = { device_id: 1, last_poll_slots: [{ slot: 1, material_type: ' ' }], declared_slots: [{ material_type: 'PLA' }] };
    expect(materialSlots(device)).toEqual({ slots: [], source: 'sensors' });
    expect(slotsForDisplay(materialSlots({ device_id: 1, declared_slots: [{ material_type: 'PLA', color: '#fff' }, {}] }))).toEqual([
      { slot: '0', materialType: 'PLA', color: '#fff', declared: true },
    ]);
    expect(materialSlots({ device_id: 1 })).toEqual({ slots: [], source: 'none' });
  });
});

describe('buildFleet', () => {
  const seed = (key: string, deviceId: number | null, extra: Partial<FleetSeed> = {}): FleetSeed => ({ key, name: key, deviceId, modelKey: null, ...extra });
  const live = (entries: [string, LiveStatus][]) => new Map(entries);
  const overview = (extra: Partial<ProductionOverview> = {}): ProductionOverview => ({ leases: [], queues: [], ...extra });

  it.each([
    ['unlinked local idle', seed('a', null), { status: 'idle' }, null, { group: 'not_in_cloud' }],
    ['unlinked local silent', seed('a', null), { status: 'offline' }, null, { group: 'not_in_cloud', offlineWhy: 'offline' }],
    ['hub device silent', seed('a', 4), { status: 'offline' }, null, { group: 'offline', offlineWhy: 'offline' }],
    ['access revoked', seed('a', 4, { accessStatus: 'access_revoked' }), { status: 'printing' }, null, { group: 'offline', offlineWhy: 'access' }],
    ['idle with a lease', seed('a', 4), { status: 'idle' }, overview({ leases: [{ device_id: 4 }] }), { group: 'printing', source: 'preparing' }],
    ['printing manually', seed('a', 4), { status: 'printing', progress: 0.5, printDuration: 100 }, null, { group: 'printing', source: 'manual', etaSecs: 100 }],
    ['paused for a queue', seed('a', 4), { status: 'paused' }, overview({ leases: [{ device_id: 4 }] }), { group: 'attention', source: 'queue' }],
    ['error', seed('a', 4), { status: 'error' }, null, { group: 'attention', source: null }],
    ['no overview', seed('a', 4), { status: 'idle' }, null, { group: 'idle', idleWhy: 'unknown' }],
    ['in no queue', seed('a', 4), { status: 'online' }, overview(), { group: 'idle', idleWhy: 'not_in_queue' }],
    [
      'queue lacks material',
      seed('a', 4),
      { status: 'idle' },
      overview({
        queues: [
          { queue_id: 1, device_ids: [4], idle_reason: 'attempt_limit_reached' },
          { queue_id: 2, device_ids: [4], idle_reason: 'no_material' },
        ],
      }),
      { group: 'idle', idleWhy: 'work_not_taken', queueIds: [1, 2] },
    ],
    [
      'queue blocked',
      seed('a', 4),
      { status: 'idle' },
      overview({ queues: [{ queue_id: 1, device_ids: [4], idle_reason: 'attempt_limit_reached' }] }),
      { group: 'idle', idleWhy: 'work_blocked' },
    ],
    ['bed occupied', seed('a', 4), { status: 'idle' }, overview({ devices: [{ device_id: 4, participating: true, bed_state: 'occupied' }] }), { group: 'awaiting_removal' }],
    [
      'bed clear, empty queue',
      seed('a', 4),
      { status: 'idle' },
      overview({ devices: [{ device_id: 4, participating: true, bed_state: 'clear', idle_reason: 'empty' }] }),
      { group: 'idle', idleWhy: 'no_work' },
    ],
    [
      'part still on the bed',
      seed('a', 4),
      { status: 'idle' },
      overview({ devices: [{ device_id: 4, participating: false, bed_state: 'x', last_attempt: { on_bed: true } }] }),
      { group: 'awaiting_removal' },
    ],
    [
      'not participating with a model',
      seed('a', 4),
      { status: 'idle' },
      overview({ devices: [{ device_id: 4, participating: false, printer_model_key: 'k1', bed_state: 'clear' }] }),
      { group: 'not_participating', notParticipatingWhy: 'off', modelKey: 'k1' },
    ],
    ['absent from the devices, no model', seed('a', 4), { status: 'idle' }, overview({ devices: [] }), { group: 'not_participating', notParticipatingWhy: 'model_missing' }],
  ] as [string, FleetSeed, LiveStatus, ProductionOverview | null, object][])('%s', (_, printer, status, view, expected) => {
    expect(buildFleet([printer], live([['a', status]]), view).tiles[0]).toMatchObject(expected);
  });

  it('orders printing by ETA then name, waiting by bed time, the rest by name', () => {
    const printing = (progress: number | undefined): LiveStatus => ({ status: 'printing', progress, printDuration: 600 });
    const seeds = [seed('c', 1), seed('b', 2), seed('a', 3), seed('d', 4), seed('z', 5), seed('y', 6), seed('x', 7)];
    const statuses = live([
      ['c', printing(0.5)],
      ['b', printing(0.5)],
      ['a', printing(undefined)],
      ['d', printing(0.9)],
      ['z', { status: 'idle' }],
      ['y', { status: 'idle' }],
      ['x', { status: 'idle' }],
    ]);
    const devices = [
      { device_id: 5, participating: true, bed_state: 'full', bed_changed_at: '2026-01-02T00:00:00Z' },
      { device_id: 6, participating: true, bed_state: 'full', bed_changed_at: 'never' },
      { device_id: 7, participating: true, bed_state: 'full', bed_changed_at: '2026-01-01T00:00:00Z' },
    ];
    const { byGroup } = buildFleet(seeds, statuses, overview({ devices }));
    expect(byGroup.printing.map((t) => t.key)).toEqual(['d', 'b', 'c', 'a']);
    expect(byGroup.awaiting_removal.map((t) => t.key)).toEqual(['x', 'z', 'y']);
    expect(Object.keys(byGroup)).toEqual(['printing', 'awaiting_removal', 'idle', 'attention', 'offline', 'not_participating', 'not_in_cloud']);
  });

  it('seeds the model key from the linked device first', () => {
    expect(fleetSeed(local({ catalogModelKey: 'own', printer_model_key: 'hub' })).modelKey).toBe('hub');
    expect(fleetSeed(local({ catalogModelKey: 'own' })).modelKey).toBe('own');
    expect(fleetSeed(hub({ access: { status: 'ok' }, printer_model_key: '' }))).toEqual({ key: '5', name: 'SN5', deviceId: 5, modelKey: null, accessStatus: 'ok' });
  });
});

describe('probing one printer', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it.each([
    [
      { print_stats: { state: 'printing', filename: 'cube.gcode', print_duration: 61 }, display_status: { progress: 1.4 }, webhooks: { state: 'ready' } },
      { status: 'printing', progress: 1, filename: 'cube.gcode', printDuration: 61, printState: 'printing', webhooksState: 'ready' },
    ],
    [
      { print_stats: { state: 'standby', filename: 'x' }, display_status: { progress: 0.3 } },
      { status: 'idle', printState: 'standby' },
    ],
    [{ print_stats: { state: 'cancelled' } }, { status: 'online', printState: 'cancelled' }],
    [
      { print_stats: { state: 'paused', filename: '', print_duration: -1 }, display_status: { progress: 'x' } },
      { status: 'paused', printState: 'paused' },
    ],
    [{}, { status: 'online' }],
  ])('reads %j', (objects, status) => expect(statusFromObjects(objects)).toEqual(status));

  it('falls back to /server/info 600 ms after a failed query', async () => {
    vi.useFakeTimers();
    const calls: [string, number][] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      calls.push([url.replace('http://10.7.0.1:7125', ''), Date.now()]);
      if (url.endsWith('/server/info') && calls.length === 1) return new Response('{"result":{}}');
      if (url.includes('objects/query')) return new Response('<html>', { status: 200 });
      return new Response(JSON.stringify({ result: { klippy_state: 'startup' } }));
    });
    const probe = probePrinterStatus({ source: 'local', host: '10.7.0.1', port: 7125, credentials: null }, {});
    await vi.advanceTimersByTimeAsync(700);
    expect(await probe).toEqual({ status: 'online', klippyState: 'startup' });
    expect(calls.map(([path]) => path)).toEqual(['/server/info', '/printer/objects/query?print_stats&display_status&webhooks=state', '/server/info']);
    expect(calls[2]![1] - calls[1]![1]).toBeGreaterThanOrEqual(600);
  });

  it('absorbs one miss, then shows offline; a success resets the grace', () => {
    const printing: LiveStatus = { status: 'printing', progress: 0.2 };
    const once = applyProbe(printing, { status: 'offline' });
    expect(once).toEqual({ ...printing, missedOnce: true });
    expect(applyProbe(once, { status: 'offline' })).toEqual({ status: 'offline' });
    expect(applyProbe(applyProbe(once, printing), { status: 'offline' }).missedOnce).toBe(true);
    expect(applyProbe(undefined, { status: 'offline' })).toEqual({ status: 'offline' });
  });
});
