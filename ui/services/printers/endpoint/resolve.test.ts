import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../../framework/logger', () => ({ logger: log }));

import { cachedEndpoint, candidatePorts, endpointBearerToken, lastEndpointForHost, printerBaseUrl, resolvePrinterEndpoint } from './resolve';
import { hubDeviceIdOf, LINKED_PRINTER_PROXY, printerTarget, type EndpointTarget } from './target';
import { inRoutes, isVpnRoutedHost, setVpnRouteContext } from './vpnRoutes';

afterEach(() => {
  vi.unstubAllGlobals();
  setVpnRouteContext(null);
  log.warn.mockReset();
  log.info.mockReset();
});

const local = (host: string, port: number | null = null): EndpointTarget => ({ source: 'local', host, port, credentials: null, printerToken: 'pt' });
const cloud = (host: string, deviceId?: number): EndpointTarget => ({ source: 'cloud', host, port: null, credentials: null, ...(deviceId ? { deviceId } : {}) });
const tokens = { cloud: 'hub', paired: 'paired', printer: 'pt' };

type Answer = number | 'result' | 'no-result' | 'throw' | 'silent' | 'stalled';
/** Stubs fetch with an answer per port; returns the calls as "url auth". */
function printerAnswers(byPort: Record<number, Answer>): string[] {
  const seen: string[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const headers = init.headers as Record<string, string>;
    seen.push(`${url} ${headers.Authorization ?? '-'}${headers['X-Api-Key'] ? ` key=${headers['X-Api-Key']}` : ''}`);
    const answer = byPort[Number(/:(\d+)\//.exec(url)?.[1])] ?? 'throw';
    if (answer === 'throw') throw new TypeError('connection refused');
    // Accepts and never answers: only the request's abort ends the wait, as in a real fetch.
    const aborted = () => new DOMException('aborted', 'AbortError');
    if (answer === 'silent') return new Promise<Response>((_, reject) => init.signal?.addEventListener('abort', () => reject(aborted())));
    if (answer === 'stalled') {
      const body = new ReadableStream({ start: (stream) => init.signal?.addEventListener('abort', () => stream.error(aborted())) });
      return new Response(body, { status: 200 });
    }
    if (answer === 'result') return new Response(JSON.stringify({ result: { klippy_state: 'ready' } }), { status: 200 });
    if (answer === 'no-result') return new Response('{}', { status: 200 });
    return new Response('', { status: answer });
  });
  return seen;
}

describe('candidates and tokens', () => {
  it.each([
    [local('10.0.0.2', 7125), true, [7125]],
    [local('10.0.0.2'), false, [7125, 80]],
    [local('10.0.0.2'), true, [7200, 7125, 80]],
    [cloud('100.64.0.2'), false, [7200, 7125]],
    [cloud('100.64.0.2'), true, [7200, 7125]],
  ])('candidates of %j (paired %s)', (target, paired, ports) => expect(candidatePorts(target, paired)).toEqual(ports));

  it.each([
    [local('10.0.0.2'), 7200, 'paired'],
    [local('127.0.0.1'), 7200, 'pt'],
    [local('[::1]'), 7200, 'pt'],
    [local('10.0.0.2'), 7125, 'pt'],
    [cloud('100.64.0.2'), 7200, null],
    [cloud('10.8.3.4'), 7200, 'hub'],
    [cloud('100.64.0.9', 9), 7200, 'hub'],
    [cloud('10.8.3.4'), 7125, null],
  ])('token for %j on %d', (target, port, token) => {
    setVpnRouteContext({ routes: ['10.8.0.0/16'], deviceAddresses: { 9: '100.64.0.9' } });
    expect(endpointBearerToken(target, port, tokens)).toBe(token);
  });

  it.each([
    ['10.0.0.2', 7200, 'http://10.0.0.2:7200'],
    ['10.0.0.2', null, 'http://10.0.0.2:7125'],
    ['printer.local', undefined, 'http://printer.local:7125'],
  ])('base address of %s on %s', (host, port, url) => expect(printerBaseUrl(host, port)).toBe(url));
});

describe('resolvePrinterEndpoint', () => {
  it('takes the next port after a refusal, logs the earlier outcome and answers from the cache', async () => {
    const seen = printerAnswers({ 7200: 401, 7125: 'result' });
    const onUnauthorized = vi.fn();
    const target = local('10.9.0.2');
    const first = await resolvePrinterEndpoint(target, { getPairedToken: () => 'paired', onUnauthorized });
    expect(first).toMatchObject({ status: 'ok', endpoint: { baseUrl: 'http://10.9.0.2:7125', port: 7125 } });
    expect(seen).toEqual(['http://10.9.0.2:7200/server/info Bearer paired', 'http://10.9.0.2:7125/server/info Bearer pt']);
    expect(onUnauthorized).toHaveBeenCalledOnce();
    expect(log.info).toHaveBeenCalledWith('[printer-endpoint] 10.9.0.2: :7200 (unauthorized) — используем :7125');
    await resolvePrinterEndpoint(target, { getPairedToken: () => 'paired' });
    expect(seen).toHaveLength(2);
    expect(lastEndpointForHost('10.9.0.2')).toEqual({ baseUrl: 'http://10.9.0.2:7125', port: 7125, headers: {} });
  });

  it('never probes 7200 without a paired token, and answers a port given alone', async () => {
    const seen = printerAnswers({ 7200: 'result', 7125: 'throw', 80: 'throw' });
    expect(await resolvePrinterEndpoint(local('10.9.0.3'))).toEqual({ status: 'unreachable', endpoint: null });
    expect(seen.map((line) => line.split(' ')[0])).toEqual(['http://10.9.0.3:7125/server/info', 'http://10.9.0.3:80/server/info']);
    expect(log.warn).toHaveBeenCalledWith('[printer-endpoint] 10.9.0.3: ни один кандидат не ответил — :7125 (unreachable), :80 (unreachable)');
    seen.length = 0;
    expect((await resolvePrinterEndpoint(local('10.9.0.3', 7200), { getPairedToken: () => 'paired' })).status).toBe('ok');
    expect(seen).toEqual(['http://10.9.0.3:7200/server/info Bearer paired']);
  });

  it.each([
    [{ 7125: 'no-result', 80: 'no-result' }, 'unreachable', undefined],
    [{ 7125: 401, 80: 403 }, 'unauthorized', undefined],
    [{ 7125: 404, 80: 'throw' }, 'unreachable', undefined],
    // A port answering with server errors is the printer, failing: its pages say so.
    [{ 7125: 500, 80: 'throw' }, 'ok', 7125],
    [{ 7125: 503, 80: 'result' }, 'ok', 80],
    [{ 7125: 500, 80: 401 }, 'unauthorized', undefined],
  ] as [Record<number, Answer>, string, number | undefined][])('answers %j as %s', async (answers, status, port) => {
    printerAnswers(answers);
    const result = await resolvePrinterEndpoint(local('10.9.1.1'), { force: true });
    expect([result.status, result.endpoint?.port]).toEqual([status, port]);
  });

  it.each(['silent', 'stalled'] as const)('gives up on a %s port after 5 s and goes on to the next', async (answer) => {
    vi.useFakeTimers();
    try {
      const seen = printerAnswers({ 7125: answer, 80: 'result' });
      let outcome: unknown = null;
      void resolvePrinterEndpoint(local('10.9.1.2'), { force: true }).then((result) => (outcome = result));
      await vi.advanceTimersByTimeAsync(4_999);
      expect(seen.map((line) => line.split(' ')[0])).toEqual(['http://10.9.1.2:7125/server/info']);
      expect(outcome).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(seen.map((line) => line.split(' ')[0])).toEqual(['http://10.9.1.2:7125/server/info', 'http://10.9.1.2:80/server/info']);
      expect(outcome).toMatchObject({ status: 'ok', endpoint: { port: 80 } });
    } finally {
      vi.useRealTimers();
    }
  });

  it('sends no request for an empty host', async () => {
    const seen = printerAnswers({});
    expect(await resolvePrinterEndpoint({ ...local(''), host: '' })).toEqual({ status: 'unreachable', endpoint: null });
    expect(seen).toEqual([]);
    expect(log.warn).toHaveBeenCalledWith('[printer-endpoint] resolve вызван без адреса принтера');
  });

  it('probes a hub printer outside the routes without a token, and reads fresh tokens into the headers', async () => {
    const seen = printerAnswers({ 7200: 'result' });
    let hubToken = 'hub-1';
    setVpnRouteContext({ routes: ['10.99.0.0/24'], deviceAddresses: {} });
    const result = await resolvePrinterEndpoint(cloud('100.64.5.5'), { getAuthToken: () => hubToken });
    expect(seen).toEqual(['http://100.64.5.5:7200/server/info -']);
    expect(result.endpoint?.headers).toEqual({});
    const routed = await resolvePrinterEndpoint(cloud('10.99.0.7'), { getAuthToken: () => hubToken });
    expect(seen[1]).toBe('http://10.99.0.7:7200/server/info Bearer hub-1');
    hubToken = 'hub-2';
    expect(routed.endpoint?.headers).toEqual({ Authorization: 'Bearer hub-2' });
  });

  it('sends the API key on every port and keeps it among the fixed headers', async () => {
    const seen = printerAnswers({ 7125: 'throw', 80: 'result' });
    const target: EndpointTarget = { ...local('10.9.2.2'), printerToken: undefined, credentials: { kind: 'apiKey', apiKey: 'k1' } };
    const result = await resolvePrinterEndpoint(target);
    expect(seen).toEqual(['http://10.9.2.2:7125/server/info - key=k1', 'http://10.9.2.2:80/server/info - key=k1']);
    expect(result.endpoint?.headers).toEqual({ 'X-Api-Key': 'k1' });
  });
});

describe('VPN routes', () => {
  it.each([
    [['10.8.0.0/16'], '10.8.3.4', true],
    [['10.8.0.0/16'], '10.9.3.4', false],
    [['10.8.0.0/33'], '10.8.0.0', false],
    [['10.8.0.0/16,192.168.7.0/24'], '192.168.7.9', true],
    [['10.8.0.0/16, 192.168.7.0/24'], '10.8.200.1', true],
    [['10.8.0.7'], '10.8.0.7', true],
    [['0.0.0.0/0'], '203.0.113.1', true],
    [['junk', '10.1.0.0/x'], '10.1.0.1', false],
    [['10.8.0.0/16'], '010.8.0.1', false],
  ])('%j admits %s: %s', (routes, host, expected) => expect(inRoutes(host, routes)).toBe(expected));

  it('routes nothing without a context, and a device by its own address', () => {
    expect(isVpnRoutedHost('10.8.0.1')).toBe(false);
    setVpnRouteContext({ routes: [], deviceAddresses: new Map([[5, '100.64.0.5']]) });
    expect(isVpnRoutedHost('100.64.0.5', 5)).toBe(true);
    expect(isVpnRoutedHost('100.64.0.5', 6)).toBe(false);
    expect(isVpnRoutedHost('printer.local', 5)).toBe(false);
  });
});

describe('printerTarget and hubDeviceIdOf', () => {
  const proxy = cloud('100.64.0.3', 3);
  it.each([
    [
      { source: 'local', id: 'local:a', host: '10.0.0.2', port: 7125 },
      { host: '10.0.0.2', port: 7125, source: 'local', credentials: null },
    ],
    [
      { source: 'local', id: 'local:a', host: '10.0.0.2', port: null },
      { host: '10.0.0.2', port: null, source: 'local', credentials: null },
    ],
    [{ source: 'local', id: 'local:a', host: '10.0.0.2', port: 7125, [LINKED_PRINTER_PROXY]: proxy }, proxy],
    [
      { source: 'cloud', id: 4, client_ip: '10.0.0.9', vpn: { ip_address: '100.64.0.4' } },
      { host: '100.64.0.4', port: null, source: 'cloud', credentials: null, deviceId: 4 },
    ],
    [
      { source: 'cloud', id: 4, client_ip: '10.0.0.9', vpn: { ip_address: '' } },
      { host: '10.0.0.9', port: null, source: 'cloud', credentials: null },
    ],
    [{ source: 'cloud', id: 4 }, null],
  ])('%j → %j', (printer, target) => expect(printerTarget(printer)).toEqual(target));

  it.each([
    [{ source: 'local', id: 'local:a', hubDeviceId: 42 }, 42],
    [{ source: 'local', id: 'local:a', hubDeviceId: 0 }, null],
    [{ source: 'local', id: 'local:a' }, null],
    [{ source: 'cloud', id: 7 }, 7],
    [{ source: 'cloud', id: 2 ** 53 }, null],
    [{ source: 'cloud', id: '7' }, null],
  ])('hub id of %j is %s', (printer, id) => expect(hubDeviceIdOf(printer)).toBe(id));
});

describe('cached endpoints', () => {
  it('hand out the same object on every hit, its headers reading the latest tokens', async () => {
    printerAnswers({ 7200: 'result' });
    const target = local('10.9.3.3');
    const first = await resolvePrinterEndpoint(target, { getPairedToken: () => 'p1' });
    const again = await resolvePrinterEndpoint(target, { getPairedToken: () => 'p2' });
    expect(again.endpoint).toBe(first.endpoint);
    expect(first.endpoint?.headers).toEqual({ Authorization: 'Bearer p2' });
    expect(cachedEndpoint(target, 'p3')).toBe(first.endpoint);
    expect(first.endpoint?.headers).toEqual({ Authorization: 'Bearer p3' });
  });
});
