// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ inShell: true, invoke: vi.fn() }));
vi.mock('../../framework', () => ({ isBackendAvailable: () => shell.inShell, invoke: shell.invoke }));

const sent = vi.hoisted(() => ({ calls: [] as { url: string; headers: Headers }[], statuses: [] as number[] }));
vi.mock('./fetchRouter', async (original) => ({
  ...(await original<typeof import('./fetchRouter')>()),
  routedFetch: vi.fn(async (url: string, init: RequestInit) => {
    sent.calls.push({ url, headers: new Headers(init.headers) });
    const status = sent.statuses.shift() ?? 200;
    return new Response(status === 204 ? null : `{"n":${sent.calls.length}}`, { status, statusText: `S${status}` });
  }),
}));

type Client = typeof import('./apiClient');
let client: Client;
let now = 1_000_000;

beforeEach(async () => {
  vi.resetModules();
  client = await import('./apiClient');
  sent.calls = [];
  sent.statuses = [];
  shell.inShell = true;
  shell.invoke.mockReset();
  vi.spyOn(Date, 'now').mockImplementation(() => now);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const refreshCalls = () => shell.invoke.mock.calls.filter(([command]) => command === 'plugin:auth|refresh').length;

const refreshAnswers = (...answers: (object | Error)[]) =>
  shell.invoke.mockImplementation(async (command: string) => {
    if (command !== 'plugin:auth|refresh') return null;
    const next = answers.shift();
    if (next instanceof Error) throw next;
    return next;
  });

describe('headers and URLs', () => {
  it('completes relative paths and identifies the app through the shell', async () => {
    await client.hubRequest('/api/v1/devices', {}, 'tok');
    const { url, headers } = sent.calls[0];
    expect(url).toBe('https://hub.kelvora.tech/api/v1/devices');
    expect(headers.get('Authorization')).toBe('Bearer tok');
    expect(headers.get('Origin')).toBe('KelvoraHub');
    expect(headers.get('User-Agent')).toMatch(/^KelvoraHub\/1\.0 \(.+\)$/);
    expect(headers.get('x-app-source')).toBe('KelvoraHub');
    expect(headers.has('Content-Type')).toBe(false);
  });

  it('adds neither Origin nor User-Agent outside the shell', async () => {
    shell.inShell = false;
    await client.hubPost('/x', { a: 1 }, 'tok');
    const { headers } = sent.calls[0];
    expect(headers.has('Origin')).toBe(false);
    expect(headers.has('User-Agent')).toBe(false);
    expect(headers.get('Content-Type')).toBe('application/json');
  });

  it('keeps the caller’s own identification headers', async () => {
    await client.hubRequest('/x', { headers: { 'X-App-Source': 'mine', 'User-Agent': 'ua' } });
    expect(sent.calls[0].headers.get('x-app-source')).toBe('mine');
    expect(sent.calls[0].headers.get('user-agent')).toBe('ua');
  });

  it('sends an absolute URL unchanged, and never with the bearer token when it is another host', async () => {
    await client.hubRequest('https://other.example/a', {}, 'tok');
    expect(sent.calls[0].url).toBe('https://other.example/a');
    expect(sent.calls[0].headers.has('Authorization')).toBe(false);
    await client.hubRequest('https://hub.kelvora.tech/b', {}, 'tok');
    expect(sent.calls[1].headers.get('Authorization')).toBe('Bearer tok');
  });
});

describe('method functions', () => {
  it('turns statuses into errors and empty bodies into an empty object', async () => {
    sent.statuses = [404];
    await expect(client.hubGet('/x')).rejects.toThrow('HTTP 404: S404');
    sent.statuses = [500];
    await expect(client.hubPost('/x', {})).rejects.toThrow(/^HTTP 500: \{"n":2\}$/);
    sent.statuses = [204, 204];
    await expect(client.hubDelete('/x')).resolves.toEqual({});
    await expect(client.hubPut('/x', {})).resolves.toEqual({});
    await expect(client.hubGet('/x')).resolves.toEqual({ n: 5 });
  });

  it('unwraps data envelopes only when both keys are there', async () => {
    const { unwrapEnvelope } = await import('./apiEnvelope');
    expect(unwrapEnvelope({ data: [1], status: 'ok' })).toEqual([1]);
    expect(unwrapEnvelope({ data: [1] })).toEqual({ data: [1] });
    expect(unwrapEnvelope(null)).toBeNull();
  });
});

describe('refresh on 401', () => {
  it('gives a 401 back at once with skipAuthRefresh', async () => {
    const onUnauthorized = vi.fn();
    sent.statuses = [401];
    const response = await client.hubRequest('/x', { skipAuthRefresh: true, onUnauthorized }, 'tok');
    expect(response.status).toBe(401);
    expect(shell.invoke).not.toHaveBeenCalled();
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it('refreshes once, tells the handler and repeats with the new token', async () => {
    const handler = vi.fn();
    client.setTokenRefreshedHandler(handler);
    refreshAnswers({ status: 'authenticated', token: 'new', userInfo: { sub: 'u' } });
    sent.statuses = [401, 200];
    const response = await client.hubRequest('/x', {}, 'old');
    expect(response.status).toBe(200);
    expect(handler).toHaveBeenCalledWith('new', { sub: 'u' });
    expect(sent.calls[1].headers.get('Authorization')).toBe('Bearer new');
  });

  it('starts no second refresh within the cool-down', async () => {
    const onUnauthorized = vi.fn();
    refreshAnswers({ status: 'unauthenticated' });
    sent.statuses = [401, 401];
    await client.hubRequest('/x', { onUnauthorized }, 'tok');
    now += 10_000;
    const second = await client.hubRequest('/x', { onUnauthorized }, 'tok');
    expect(second.status).toBe(401);
    expect(refreshCalls()).toBe(1);
    expect(onUnauthorized).toHaveBeenCalledTimes(1);
  });

  it('locks out after three failed refreshes until a new token arrives', async () => {
    const onUnauthorized = vi.fn();
    refreshAnswers({ status: 'unauthenticated' }, { status: 'unauthenticated' }, { status: 'unauthenticated' });
    for (let i = 0; i < 3; i += 1) {
      sent.statuses = [401];
      now += 31_000;
      await client.hubRequest('/x', { onUnauthorized }, 'tok');
    }
    expect(onUnauthorized).toHaveBeenCalledTimes(3);
    sent.statuses = [401];
    now += 3_600_000;
    await client.hubRequest('/x', { onUnauthorized }, 'tok');
    expect(onUnauthorized).toHaveBeenCalledTimes(4);
    expect(refreshCalls()).toBe(3);

    refreshAnswers({ status: 'authenticated', token: 'fresh' });
    sent.statuses = [401, 200];
    const response = await client.hubRequest('/x', { onUnauthorized }, 'signed-in-again');
    expect(response.status).toBe(200);
    expect(refreshCalls()).toBe(4);
  });

  it('counts no failure when the refresh fails for want of a network', async () => {
    const onUnauthorized = vi.fn();
    for (let i = 0; i < 4; i += 1) {
      refreshAnswers(new Error('error sending request for url'));
      sent.statuses = [401];
      now += 31_000;
      await client.hubRequest('/x', { onUnauthorized }, 'tok');
    }
    expect(onUnauthorized).not.toHaveBeenCalled();
    expect(refreshCalls()).toBe(4);
  });

  it('counts a failure when the repeated request is refused again', async () => {
    const onUnauthorized = vi.fn();
    refreshAnswers({ status: 'authenticated', token: 'new' });
    sent.statuses = [401, 401];
    const response = await client.hubRequest('/x', { onUnauthorized }, 'tok');
    expect(response.status).toBe(401);
    expect(sent.calls).toHaveLength(2);
    expect(onUnauthorized).toHaveBeenCalledTimes(1);
  });
});
