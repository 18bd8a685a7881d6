// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MoonrakerProvider } from './MoonrakerProvider';
import { MoonrakerSocket, moonrakerSocketUrl } from './socket';
import { subscriptionObjects } from './subscription';

class FakeSocket {
  static OPEN = 1;
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: { method?: string; id?: number; params?: unknown }[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
  push(message: unknown) {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }
}

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

beforeEach(() => {
  FakeSocket.all = [];
  vi.useFakeTimers();
  vi.stubGlobal('WebSocket', FakeSocket);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function started(config = {}) {
  const socket = new MoonrakerSocket({ url: 'ws://10.0.0.5:7125/websocket', reconnectDelay: 1000, ...config });
  await socket.connect();
  return socket;
}

/** Times (ms from start) at which new sockets were created while none opens. */
async function attemptTimes(until: number, step = 100): Promise<number[]> {
  const times: number[] = [];
  let seen = FakeSocket.all.length;
  for (let at = step; at <= until; at += step) {
    await vi.advanceTimersByTimeAsync(step);
    while (FakeSocket.all.length > seen) {
      seen += 1;
      times.push(at);
      last().drop();
    }
  }
  return times;
}

describe('MoonrakerSocket', () => {
  it('builds the socket URL', () => {
    expect(moonrakerSocketUrl('https://h:7200/x?y=1')).toBe('wss://h:7200/websocket');
    expect(moonrakerSocketUrl('http://10.0.0.5:7125')).toBe('ws://10.0.0.5:7125/websocket');
  });

  it('waits 1, 2, 3, 4, 5, 5 s between failed attempts', async () => {
    await started();
    last().drop();
    const times = await attemptTimes(21000);
    expect(times.map((time, index) => time - (times[index - 1] ?? 0))).toEqual([1000, 2000, 3000, 4000, 5000, 5000]);
  });

  it('reconnects 1 s after each drop when every open succeeds', async () => {
    await started();
    for (let round = 0; round < 3; round += 1) {
      last().open();
      last().drop();
      const before = FakeSocket.all.length;
      await vi.advanceTimersByTimeAsync(999);
      expect(FakeSocket.all.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeSocket.all.length).toBe(before + 1);
    }
  });

  it('adds the connect token, else the bearer token', async () => {
    await started({ resolveConnectToken: async () => ({ param: 'token', value: 'one shot' }), getAuthToken: () => 'b' });
    expect(last().url).toBe('ws://10.0.0.5:7125/websocket?token=one+shot');
    await started({ resolveConnectToken: () => Promise.reject(new Error('x')), getAuthToken: () => 'b' });
    expect(last().url).toBe('ws://10.0.0.5:7125/websocket?access_token=b');
  });

  it('never opens a socket for an abandoned connect', async () => {
    let release: (value: null) => void = () => {};
    const socket = new MoonrakerSocket({ url: 'ws://h/websocket', resolveConnectToken: () => new Promise((resolve) => (release = resolve)) });
    const connecting = socket.connect();
    socket.disconnect();
    release(null);
    await connecting;
    await vi.advanceTimersByTimeAsync(60000);
    expect(FakeSocket.all).toHaveLength(0);
  });

  it('answers calls, errors, time-outs and closed sockets', async () => {
    const socket = await started();
    await expect(socket.call('server.info')).rejects.toThrow('WebSocket not connected');
    last().open();
    const ok = socket.call('server.info');
    const bad = socket.call('printer.gcode.script', { script: 'X' });
    const slow = socket.call('printer.objects.list');
    last().push({ jsonrpc: '2.0', id: 99, result: 'stray' });
    last().push('not json');
    last().push({ jsonrpc: '2.0', id: 1, result: { klippy_state: 'ready' } });
    last().push({ jsonrpc: '2.0', id: 2, error: { code: 400, message: 'Unknown command:"X"' } });
    expect(last().sent[1]).toEqual({ jsonrpc: '2.0', method: 'printer.gcode.script', id: 2, params: { script: 'X' } });
    expect(last().sent[0]).not.toHaveProperty('params');
    await expect(ok).resolves.toEqual({ klippy_state: 'ready' });
    await expect(bad).rejects.toThrow('Unknown command:"X"');
    const timedOut = expect(slow).rejects.toThrow('RPC timeout: printer.objects.list');
    await vi.advanceTimersByTimeAsync(10000);
    await timedOut;
    const dropped = socket.call('server.info');
    last().drop();
    await expect(dropped).rejects.toThrow('WebSocket closed');
  });

  it('re-subscribes after 90 s of silence, on Klippy ready and on reopen', async () => {
    const socket = await started();
    last().open();
    socket.subscribeObjects({ extruder: null }).catch(() => undefined);
    socket.subscribeObjects({ webhooks: ['state'] }).catch(() => undefined);
    const subscriptions = () => last().sent.filter((message) => message.method === 'printer.objects.subscribe');
    expect(subscriptions()[1].params).toEqual({ objects: { extruder: null, webhooks: ['state'] } });
    await vi.advanceTimersByTimeAsync(60000);
    last().push({ jsonrpc: '2.0', method: 'notify_status_update', params: [{ extruder: { temperature: 30 } }, 1] });
    await vi.advanceTimersByTimeAsync(90000);
    expect(subscriptions()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(15000);
    expect(subscriptions()).toHaveLength(3);
    last().push({ jsonrpc: '2.0', method: 'notify_klippy_ready', params: [] });
    expect(subscriptions()).toHaveLength(4);
    last().drop();
    await vi.advanceTimersByTimeAsync(1000);
    last().open();
    expect(subscriptions()).toEqual([expect.objectContaining({ params: { objects: { extruder: null, webhooks: ['state'] } } })]);
  });

  it('emits notifications and isolates failing listeners', async () => {
    const socket = await started();
    const seen: unknown[] = [];
    socket.on('gcode_response', () => {
      throw new Error('boom');
    });
    socket.on('gcode_response', (line) => seen.push(line));
    socket.on('status_update', (update) => seen.push(update));
    socket.on('notify_filelist_changed', (params) => seen.push(params));
    last().open();
    last().push({ jsonrpc: '2.0', method: 'notify_gcode_response', params: ['!! oops'] });
    last().push({ jsonrpc: '2.0', method: 'notify_status_update', params: [{ fan: { speed: 1 } }, 2] });
    last().push({ jsonrpc: '2.0', method: 'notify_filelist_changed', params: [{ action: 'create_file' }] });
    expect(seen).toEqual(['!! oops', { fan: { speed: 1 } }, [{ action: 'create_file' }]]);
  });
});

describe('MoonrakerProvider', () => {
  it.each([
    ['local', 1000],
    ['remote', 3000],
  ] as const)('reopens the printer socket of a %s printer %i ms after a drop', async (mode, delay) => {
    vi.stubGlobal('fetch', () => new Promise(() => {}));
    const page = render(createElement(MoonrakerProvider, { baseUrl: 'http://10.0.0.5:7125', mode }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(FakeSocket.all).toHaveLength(1);
    act(() => last().open());
    act(() => last().drop());
    await act(() => vi.advanceTimersByTimeAsync(delay - 1));
    expect(FakeSocket.all, `no new socket before ${delay} ms`).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(FakeSocket.all, `a new socket at ${delay} ms`).toHaveLength(2);
    page.unmount();
  });
});

describe('subscriptionObjects', () => {
  it('keeps the fixed names when listing failed and adds classified ones', () => {
    const fixed = Object.keys(subscriptionObjects(null));
    expect(fixed).toHaveLength(33);
    const listed = Object.keys(subscriptionObjects(['fan', 'gcode_macro X', 'output_pin door', 'extruder2', 'probe']));
    expect(listed.slice(33)).toEqual(['fan', 'output_pin door', 'extruder2']);
  });
});
