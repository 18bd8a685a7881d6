// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit, listen, once } from './event';

// The backend's side: answers each call after the test lets it, and records it.
const calls: { command: string; args: Record<string, unknown> }[] = [];
let holdListen: Promise<void> | null = null;

beforeEach(() => {
  delete window.__KELVORA_IPC__;
  calls.length = 0;
  holdListen = null;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
      const args = JSON.parse(init.body as string);
      calls.push({ command, args });
      if (command === 'plugin:event|listen' && holdListen) await holdListen;
      if (args.event === 'bad name') return new Response('"invalid event"', { status: 400, headers: { 'Content-Type': 'application/json' } });
      const body = command === 'plugin:event|listen' ? String(args.handler) : 'null';
      return new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
});

afterEach(() => vi.unstubAllGlobals());

const dispatch = (name: string, payload: unknown) => window.__KELVORA_IPC__!.event(name, payload);

describe('events', () => {
  it('dispatches by name to each listener until it unlistens', async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const unlistenA = await listen<number>('file-download://progress', (e) => a.push([e.event, e.payload]));
    await listen<number>('file-download://progress', (e) => b.push(e.payload));
    dispatch('file-download://progress', 1);
    dispatch('other', 99);
    unlistenA();
    dispatch('file-download://progress', 2);
    expect(a).toEqual([['file-download://progress', 1]]);
    expect(b).toEqual([1, 2]);
    const [listenA] = calls;
    expect(listenA).toEqual({ command: 'plugin:event|listen', args: { event: 'file-download://progress', handler: listenA.args.handler } });
    expect(calls.at(-1)).toEqual({
      command: 'plugin:event|unlisten',
      args: { event: 'file-download://progress', eventId: listenA.args.handler },
    });
  });

  it('drops the handler when the backend refuses the listen', async () => {
    const got: unknown[] = [];
    await expect(listen('bad name', (e) => got.push(e))).rejects.toBe('invalid event');
    dispatch('bad name', 1);
    expect(got).toEqual([]);
  });

  it('delivers once, also when the event comes before the listen is answered', async () => {
    const got: unknown[] = [];
    let release!: () => void;
    holdListen = new Promise((resolve) => (release = resolve));
    const pending = once<string>('deep-link://new-url', (e) => got.push(e.payload));
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    dispatch('deep-link://new-url', 'early');
    dispatch('deep-link://new-url', 'twice');
    release();
    await pending;
    dispatch('deep-link://new-url', 'after');
    expect(got).toEqual(['early']);
    expect(calls.map((c) => c.command)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
  });

  it('emits to every listener through the backend', async () => {
    await emit('e2e-ping', { n: 1 });
    await emit('e2e-ping');
    expect(calls).toEqual([
      { command: 'plugin:event|emit', args: { event: 'e2e-ping', payload: { n: 1 } } },
      { command: 'plugin:event|emit', args: { event: 'e2e-ping', payload: null } },
    ]);
  });
});
