import { afterEach, expect, it, vi } from 'vitest';
import { candidatePorts, endpointBearerToken, resolvePrinterEndpoint, type EndpointTarget } from './endpoint';

afterEach(() => vi.unstubAllGlobals());

const local = (host: string, port: number | null = null): EndpointTarget => ({ source: 'local', host, port, credentials: null, printerToken: 'pt' });
const tokens = { cloud: 'hub', paired: 'paired', printer: 'pt' };

it.each([
  [local('10.0.0.2', 7125), true, [7125]],
  [local('10.0.0.2'), false, [7125, 80]],
  [local('10.0.0.2'), true, [7200, 7125, 80]],
  [{ ...local('100.64.0.2'), source: 'cloud' as const }, false, [7200, 7125]],
])('candidates of %j (paired %s)', (target, paired, ports) => expect(candidatePorts(target, paired)).toEqual(ports));

it.each([
  [local('10.0.0.2'), 7200, false, 'paired'],
  [local('127.0.0.1'), 7200, false, 'pt'],
  [local('10.0.0.2'), 7125, false, 'pt'],
  [{ ...local('100.64.0.2'), source: 'cloud' as const }, 7200, false, null],
  [{ ...local('100.64.0.2'), source: 'cloud' as const }, 7200, true, 'hub'],
  [{ ...local('100.64.0.2'), source: 'cloud' as const }, 7125, true, null],
])('token for %j on %d', (target, port, routed, token) => expect(endpointBearerToken(target, port, tokens, routed)).toBe(token));

it('takes the next port after a refusal and answers from the cache', async () => {
  const seen: string[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    seen.push(`${url} ${(init.headers as Record<string, string>).Authorization ?? '-'}`);
    if (url.includes(':7200')) return new Response('', { status: 401 });
    return new Response(JSON.stringify({ result: { klippy_state: 'ready' } }), { status: 200 });
  });
  const onUnauthorized = vi.fn();
  const target = local('10.9.0.2');
  const first = await resolvePrinterEndpoint(target, { getPairedToken: () => 'paired', onUnauthorized });
  expect(first).toEqual({ status: 'ok', endpoint: { baseUrl: 'http://10.9.0.2:7125', port: 7125 } });
  expect(seen).toEqual(['http://10.9.0.2:7200/server/info Bearer paired', 'http://10.9.0.2:7125/server/info Bearer pt']);
  expect(onUnauthorized).toHaveBeenCalledOnce();
  await resolvePrinterEndpoint(target, { getPairedToken: () => 'paired' });
  expect(seen).toHaveLength(2);
  expect(await resolvePrinterEndpoint({ ...target, host: '' })).toEqual({ status: 'unreachable', endpoint: null });
});
