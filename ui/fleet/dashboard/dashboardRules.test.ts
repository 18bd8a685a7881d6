import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));

import type { HubPrinter, LocalPrinter } from '../../services/printers/printerRecord';
import { AMBER, CYAN, GREEN, RED, tileBadge } from './badges';
import { hubErrorText, readErrorText } from './errorText';
import { probeCandidate, scanCandidates, scanNetwork } from './lanScan';
import { pairCodeInput, pairingDeviceName, pairPrinter } from './pairing';
import { connectWithRechecks, vpnBannerShown } from './vpnConnect';

afterEach(() => {
  vi.unstubAllGlobals();
  log.warn.mockReset();
});

const local: LocalPrinter = { source: 'local', id: 'local:a', name: 'V', host: '10.0.0.2', port: null, addedAt: 'x' };
const hub = (extra: Partial<HubPrinter> = {}): HubPrinter => ({ source: 'cloud', id: 1, is_activated: true, is_online: true, ...extra });

describe('tile badges', () => {
  it.each([
    ['local', local, undefined, false, { color: GREEN, textKey: 'printers.online', type: 'ok' }],
    [
      'not activated',
      hub({ access: { status: 'device_not_activated' } }),
      undefined,
      false,
      { color: AMBER, type: 'inactive', reasonKey: 'printers.accessStatus.device_not_activated' },
    ],
    ['no VPN peer', hub({ access: { status: 'user_no_vpn_peer' } }), undefined, false, { textKey: 'printers.accessStatus.user_no_vpn_peer_short', type: 'fixable', fixable: true }],
    ['revoked', hub({ access: { status: 'access_revoked' } }), undefined, true, { color: RED, type: 'error' }],
    ['device offline', hub({ access: { status: 'device_offline' } }), undefined, false, { color: RED, textKey: 'printers.offline', type: 'offline' }],
    ['no access, offline', hub({ is_online: false }), undefined, false, { color: RED, type: 'offline', reasonKey: null }],
    ['no access, not activated', hub({ is_activated: false }), undefined, false, { color: AMBER, type: 'inactive' }],
    [
      'VPN down',
      hub({ access: { status: 'ok' } }),
      { status: 'printing' as const, progress: 0.5 },
      true,
      { color: AMBER, textKey: 'printers.needsVpnShort', reasonKey: 'printers.needsVpn', type: 'error' },
    ],
    ['printing', local, { status: 'printing' as const, progress: 0.437 }, false, { color: CYAN, textKey: 'printers.live.printing', percent: 44 }],
    ['silent', local, { status: 'offline' as const }, false, { textKey: 'printers.live.offline', type: 'offline' }],
    ['online adds nothing', local, { status: 'online' as const }, false, { textKey: 'printers.online', type: 'ok' }],
  ])('%s', (_, printer, live, vpnDown, expected) => expect(tileBadge(printer, live, vpnDown, false)).toMatchObject(expected));

  it('leaves the percentage to the miniature when one is shown', () => {
    expect(tileBadge(local, { status: 'paused', progress: 0.437 }, false, true).percent).toBeUndefined();
  });
});

describe('error texts', () => {
  it.each([
    [new Error('HTTP 409: {"detail":"already registered"}'), 'already registered'],
    [new Error('HTTP 500: '), 'fallback'],
    [new Error('HTTP 400: {"message":"","error":"bad serial"}'), 'bad serial'],
    [new Error('HTTP 502: Bad gateway'), 'Bad gateway'],
    [new Error('HTTP 422: [1]'), 'fallback'],
    ['plain', 'fallback'],
  ])('%s → %s', (error, text) => expect(hubErrorText(error, 'fallback')).toBe(text));

  it.each([
    ['{"message":"nope"}', 'nope'],
    ['{"error":"denied"}', 'denied'],
    ['{"detail":"x"}', null],
    ['   ', null],
    ['x'.repeat(300), 'x'.repeat(200)],
  ])('response %s → %s', async (body, text) => expect(await readErrorText(new Response(body, { status: 400 }))).toBe(text));
});

describe('pairing', () => {
  it('keeps digits only, six at most', () => {
    expect(['1', '12', '12a', '12a3', '12a34'].map(pairCodeInput)).toEqual(['1', '12', '12', '123', '1234']);
    expect(pairCodeInput('12345678')).toBe('123456');
    expect(pairingDeviceName('Linux x86_64', 'Mozilla')).toBe('KelvoraHub (Linux x86_64)');
    expect(pairingDeviceName('', '')).toBe('KelvoraHub');
  });

  it.each([
    [200, { token: 't1' }, { kind: 'owner', token: 't1' }],
    [200, { token: 't2', status: 'pending' }, { kind: 'pending', token: 't2' }],
    [429, {}, { kind: 'too_fast' }],
    [403, { error: 'expired' }, { kind: 'refused', reason: 'expired' }],
    [400, 'junk', { kind: 'refused', reason: 'refused' }],
    [200, { status: 'ok' }, { kind: 'unreachable' }],
  ])('answer %d %j → %j', async (status, body, result) => {
    let sent: unknown;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent = [url, JSON.parse(init.body as string)];
      return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
    });
    expect(await pairPrinter('10.77.0.5', ' 123456 ', 'KelvoraHub (Linux x86_64)')).toEqual(result);
    expect(sent).toEqual(['http://10.77.0.5:7200/quorvane/pair', { code: '123456', device_name: 'KelvoraHub (Linux x86_64)' }]);
  });

  it('refuses a malformed code without a request', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    expect(await pairPrinter('h', '12345', 'd')).toEqual({ kind: 'refused', reason: 'malformed' });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('LAN scan', () => {
  it('scans each subnet host once, skipping only the own address', () => {
    const candidates = scanCandidates(['192.168.1.20', '192.168.1.21']);
    expect(candidates).toHaveLength(254);
    expect(candidates).toContain('192.168.1.21');
    expect(candidates).toContain('192.168.1.20');
    expect(scanCandidates(['10.0.0.5', 'junk'])).toHaveLength(253);
    expect(scanCandidates([])).toEqual([]);
  });

  it('takes port 80 when it answers and 7125 refuses, without needing a key', async () => {
    vi.stubGlobal('fetch', async (url: string) => {
      if (url.includes(':7125/')) return new Response('', { status: 401 });
      if (url.endsWith('/printer/info')) return new Response(JSON.stringify({ result: { hostname: ' voron ' } }));
      return new Response(JSON.stringify({ result: { klippy_state: 'ready' } }));
    });
    expect(await probeCandidate('10.0.0.9', new AbortController().signal)).toEqual({ host: '10.0.0.9', port: 80, name: 'voron', needsAuth: false });
  });

  it('marks a host that only refuses as needing a key', async () => {
    vi.stubGlobal('fetch', async (url: string) => (url.includes(':80/') ? new Response('', { status: 403 }) : Promise.reject(new TypeError('x'))));
    expect(await probeCandidate('10.0.0.9', new AbortController().signal)).toEqual({ host: '10.0.0.9', port: 80, name: null, needsAuth: true });
  });

  it('runs at most 32 probes at once and reports hits and progress', async () => {
    let running = 0;
    let peak = 0;
    const hits: string[] = [];
    const progress: number[] = [];
    const probe = async (host: string) => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, 1));
      running -= 1;
      return host.endsWith('.7') ? { host, port: 7125, name: null, needsAuth: false } : null;
    };
    await scanNetwork(
      scanCandidates(['10.1.1.1']),
      new AbortController().signal,
      (hit) => hits.push(hit.host),
      (p) => progress.push(p.completed),
      probe,
    );
    expect(peak).toBe(32);
    expect(hits).toEqual(['10.1.1.7']);
    expect(progress.at(-1)).toBe(253);
  });
});

describe('VPN banner and connect', () => {
  it.each([
    ['connecting', false, true],
    ['error', false, true],
    ['connected', true, false],
    ['disconnected', false, false],
    ['disconnected', true, true],
  ])('%s with hub printer %s: %s', (status, hasHub, shown) => expect(vpnBannerShown(status, hasHub)).toBe(shown));

  it('checks again after 1, 2 and 4 s before failing', async () => {
    const waits: number[] = [];
    const statuses = ['Disconnected', 'Disconnected', 'Disconnected', { Connected: {} }];
    const sleep = async (ms: number) => void waits.push(ms);
    const failing = () => Promise.reject(new Error('tunnel down'));
    expect(await connectWithRechecks(failing, async () => statuses.shift(), sleep)).toEqual({ ok: true });
    expect(waits).toEqual([1000, 2000, 4000]);
    waits.length = 0;
    expect(await connectWithRechecks(failing, async () => 'Disconnected', sleep)).toEqual({ ok: false, error: 'tunnel down' });
    expect(waits).toEqual([1000, 2000, 4000]);
    expect(await connectWithRechecks(failing, async () => ({ status: 'connected' }), sleep)).toEqual({ ok: true });
  });
});
