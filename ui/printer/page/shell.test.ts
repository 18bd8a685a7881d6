import { describe, expect, it } from 'vitest';
import { capabilitiesOf, capabilityRecord, capabilityRetryMs, hiddenTabsOf, loadCapabilities, type CapabilityClient } from '../../services/printers/page/capabilities';
import { companionInfoOf } from '../../services/printers/page/companion';
import { printerStateOf } from '../../services/printers/page/printerState';
import { INITIAL_KLIPPY_STATE } from '../../services/printers/moonraker/klipperObjects';
import { activeTabKey, companionHiddenTabs, parsePrinterTab } from '../../services/printers/page/tabs';
import { watchPrint, INITIAL_PRINT_WATCH } from './printNotifications';
import { powerTogglePath, switchDevicesOf } from './powerDevices';

describe('tabs', () => {
  it.each([
    ['/printer/abc/files', 'files'],
    ['/printer/abc/calibration', 'calibration'],
    ['/printer/abc', null],
    ['/printer/abc/unknown', null],
    ['/printer/abc/files/extra', null],
  ])('parses %s', (path, tab) => expect(parsePrinterTab(path)).toBe(tab));

  it('falls back to the dashboard for hidden tabs', () => {
    const hidden = hiddenTabsOf(capabilitiesOf(undefined), companionHiddenTabs(false, true));
    expect(activeTabKey('/printer/7/calibration', hidden)).toBe('dashboard');
    expect(activeTabKey('/printer/7/access', hidden)).toBe('dashboard');
    expect(activeTabKey('/printer/7/console', hidden)).toBe('console');
  });

  it('hides companion tabs for local printers without one, not for cloud printers', () => {
    expect(companionHiddenTabs(false, true)).toEqual(['recordings', 'access']);
    expect(companionHiddenTabs(false, false)).toEqual(['recordings']);
    expect(companionHiddenTabs(true, true)).toEqual([]);
  });
});

function fakeClient(url: string, answers: Record<string, unknown>) {
  const calls: string[] = [];
  const client: CapabilityClient = {
    url,
    async get<T>(path: string) {
      calls.push(path);
      const value = answers[path];
      return value === undefined ? { success: false as const, error: 'HTTP 500' } : { success: true as const, data: value as T };
    },
    async fetch(path: string) {
      calls.push(path);
      const value = answers[path];
      if (value instanceof Error) throw value;
      if (typeof value === 'number') return new Response('{}', { status: value });
      return new Response(JSON.stringify({ result: value }), { status: 200 });
    },
  };
  return { client, calls };
}

describe('capabilities', () => {
  it('hides nothing until the objects are known, then the tabs of absent features', async () => {
    const unknown = hiddenTabsOf(capabilitiesOf(undefined), []);
    expect([...unknown]).toEqual(['calibration']);
    const { client } = fakeClient('http://10.0.0.1:7125', {
      '/printer/objects/list': { objects: ['extruder', 'gcode_macro CHOOSE_SPOOL_1'] },
      '/server/info': { components: ['spoolman', 'update_manager'] },
      '/server/spoolman/status': 503,
      '/printer/objects/query?configfile=settings': { status: { configfile: { settings: { extruder: {} } } } },
    });
    const record = await loadCapabilities(client);
    const caps = capabilitiesOf(record);
    expect(caps).toEqual({ filamentSystem: true, bedmesh: false, spoolman: false, timelapse: false, updates: true });
    expect([...hiddenTabsOf(caps, [])].sort()).toEqual(['bedmesh', 'calibration', 'spoolman', 'timelapse']);
  });

  it('keeps Spoolman unknown on a network failure and counts an empty object list as complete', async () => {
    const { client, calls } = fakeClient('http://10.0.0.2:7125', {
      '/printer/objects/list': { objects: [] },
      '/server/info': { components: ['spoolman'] },
      '/server/spoolman/status': new TypeError('network'),
    });
    const [first, second] = await Promise.all([loadCapabilities(client), loadCapabilities(client)]);
    expect(first).toBe(second);
    expect(calls.filter((path) => path === '/server/info')).toHaveLength(1);
    expect(first.spoolmanReachable).toBeNull();
    expect(capabilitiesOf(first).spoolman).toBeNull();
    expect(calls).not.toContain('/printer/objects/query?configfile=settings');
    expect(capabilityRecord('http://10.0.0.2:7125')).toBe(first);
  });

  it('fetches only what is still unknown on the next load', async () => {
    const answers: Record<string, unknown> = { '/printer/objects/list': { objects: ['bed_mesh'] } };
    const { client, calls } = fakeClient('http://10.0.0.3:7125', answers);
    expect((await loadCapabilities(client)).components).toBeNull();
    answers['/server/info'] = { components: [] };
    answers['/printer/objects/query?configfile=settings'] = { status: { configfile: { settings: {} } } };
    calls.length = 0;
    const record = await loadCapabilities(client);
    expect(calls).toEqual(['/server/info', '/printer/objects/query?configfile=settings']);
    expect(capabilitiesOf(record).bedmesh).toBe(true);
  });

  it.each([
    [0, 5000],
    [1, 10000],
    [3, 40000],
    [4, 60000],
    [9, 60000],
  ])('retry %i waits %i ms', (attempt, ms) => expect(capabilityRetryMs(attempt)).toBe(ms));
});

describe('printer state', () => {
  it('allows control only with Klipper ready and the client connected', () => {
    const base = { status: null, wsConnected: true, error: null };
    expect(printerStateOf({ ...base, klippy: INITIAL_KLIPPY_STATE, isConnected: true })).toMatchObject({
      isKlipperStateKnown: false,
      canControl: false,
      printState: 'standby',
      isIdle: true,
    });
    expect(printerStateOf({ ...base, klippy: { state: 'ready', message: '' }, isConnected: true }).canControl).toBe(true);
    expect(printerStateOf({ ...base, klippy: { state: 'ready', message: '' }, isConnected: false }).canControl).toBe(false);
    expect(printerStateOf({ ...base, klippy: { state: 'shutdown', message: 'x' }, isConnected: true })).toMatchObject({ needsRestart: true, isShutdown: true, canControl: false });
  });
});

describe('companion record', () => {
  const local = { source: 'local' as const, host: '192.168.1.5', port: null, credentials: null };
  it.each([
    ['local without card', { target: local, port: 7125, probed: null, daemon: null, pairedToken: 'p', revoked: false }, { present: false, paired: false }],
    [
      'local paired via the companion',
      { target: local, port: 7200, probed: null, daemon: { version: '1.2', features: ['ssh', 3] }, pairedToken: 'p', revoked: false },
      { present: true, version: '1.2', features: ['ssh'], paired: true, viaDaemon: true },
    ],
    [
      'local revoked',
      { target: local, port: 7200, probed: null, daemon: { version: '1.2' }, pairedToken: 'p', revoked: true },
      { present: true, paired: false, viaDaemon: false, revoked: true },
    ],
    [
      'cloud on the companion port',
      {
        target: { ...local, source: 'cloud' as const },
        port: 7200,
        probed: { version: '2.0', features: ['spools'], checkedAt: '' },
        daemon: null,
        pairedToken: null,
        revoked: false,
      },
      { present: true, version: '2.0', features: ['pairing', 'preview', 'klipper-modules', 'spools'], paired: true, viaDaemon: true },
    ],
  ])('%s', (_name, inputs, expected) => expect(companionInfoOf(inputs)).toMatchObject(expected));
});

describe('print-finished notifications', () => {
  const prefs = { complete: true, error: true, cancelled: false };
  it('announces each outcome once after a print ran, as the preference allows', () => {
    const seen: (string | null)[] = [];
    let watch = INITIAL_PRINT_WATCH;
    for (const state of ['complete', 'printing', 'complete', 'complete', 'standby', 'printing', 'cancelled', 'printing', 'error']) {
      const step = watchPrint(watch, state, prefs);
      watch = step.watch;
      seen.push(step.notify);
    }
    expect(seen).toEqual([null, null, 'complete', null, null, null, null, null, 'error']);
  });
});

describe('door and light switches', () => {
  it('shows only doors and lights and toggles by name', () => {
    const devices = switchDevicesOf({
      devices: [{ device: 'printer', status: 'on' }, { device: 'Front Door', status: 'off' }, { device: 'chamber_LIGHT', status: 'on' }, { status: 'on' }],
    });
    expect(devices).toEqual([
      { name: 'Front Door', on: false, kind: 'door' },
      { name: 'chamber_LIGHT', on: true, kind: 'light' },
    ]);
    expect(devices.map(powerTogglePath)).toEqual(['/machine/device_power/device?device=Front%20Door&action=on', '/machine/device_power/device?device=chamber_LIGHT&action=off']);
  });
});
