import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));

import { cachedMiniature, storeMiniature } from './miniatureCache';
import { MiniatureQueue, RETRY_NONE_MS } from './miniatureQueue';
import { loadBedMiniature, type MiniatureState } from './miniatures';
import { pngFile } from '../../../e2e/harness/pictures';

const thumbnail = () => new Uint8Array(pngFile(16, 16, 0, Buffer.alloc(17 * 16)));

afterEach(() => vi.unstubAllGlobals());

describe('MiniatureQueue', () => {
  function setup() {
    const calls: { key: string; filename: string; cancelled: () => boolean; finish: (s: MiniatureState) => void }[] = [];
    let now = 0;
    let states = new Map<string, MiniatureState>();
    const queue = new MiniatureQueue(
      (key, filename, cancelled) => new Promise((finish) => calls.push({ key, filename, cancelled, finish })),
      (next) => (states = next),
      () => now,
    );
    return { queue, calls, states: () => states, advance: (ms: number) => (now += ms) };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('runs two loads at once, in order, showing the rest as loading', async () => {
    const { queue, calls, states } = setup();
    queue.want(
      new Map([
        ['a', 'a.gcode'],
        ['b', 'b.gcode'],
        ['c', 'c.gcode'],
      ]),
    );
    expect(calls.map((c) => c.key)).toEqual(['a', 'b']);
    expect([...states().values()].map((s) => s.status)).toEqual(['loading', 'loading', 'loading']);
    calls[0]!.finish({ status: 'ready', data: 1 });
    await flush();
    expect(calls.map((c) => c.key)).toEqual(['a', 'b', 'c']);
    expect(states().get('a')).toEqual({ status: 'ready', data: 1, filename: 'a.gcode' });
  });

  it('cancels a load when its printer switches files and throws its result away', async () => {
    const { queue, calls, states } = setup();
    queue.want(new Map([['a', 'one.gcode']]));
    queue.want(new Map([['a', 'two.gcode']]));
    expect(calls[0]!.cancelled()).toBe(true);
    expect(states().get('a')).toEqual({ status: 'loading', filename: 'two.gcode' });
    expect(calls.map((c) => c.filename)).toEqual(['one.gcode', 'two.gcode']);
    calls[0]!.finish({ status: 'ready', data: 'old' });
    await flush();
    expect(states().get('a')).toEqual({ status: 'loading', filename: 'two.gcode' });
    queue.want(new Map());
    expect(calls[1]!.cancelled()).toBe(true);
    expect(states().size).toBe(0);
  });

  it('retries a "none" only after five minutes, keeping "none" shown', async () => {
    const { queue, calls, states, advance } = setup();
    const wanted = new Map([['a', 'a.gcode']]);
    queue.want(wanted);
    calls[0]!.finish({ status: 'none' });
    await flush();
    advance(RETRY_NONE_MS - 1);
    queue.want(wanted);
    expect(calls).toHaveLength(1);
    advance(1);
    queue.want(wanted);
    expect(calls).toHaveLength(2);
    expect(states().get('a')?.status).toBe('none');
  });

  it("keeps a paused printer's miniature without a new load, and drops it when the print ends", async () => {
    const { queue, calls, states } = setup();
    queue.want(new Map([['a', 'a.gcode']]));
    calls[0]!.finish({ status: 'ready', data: 'mesh' });
    await flush();
    // Paused: still wanted with the same file.
    queue.want(new Map([['a', 'a.gcode']]));
    expect(calls).toHaveLength(1);
    expect(states().get('a')).toEqual({ status: 'ready', data: 'mesh', filename: 'a.gcode' });
    queue.want(new Map());
    expect(states().has('a')).toBe(false);
  });
});

describe('loadBedMiniature', () => {
  const job = (filename: string) => ({ target: { source: 'local' as const, host: '10.5.0.1', port: 7125, credentials: null }, filename, daemon: false, options: {} });

  it('never downloads a 45 MiB file and shows its widest thumbnail instead', async () => {
    const seen: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      seen.push(url.replace('http://10.5.0.1:7125', ''));
      if (url.endsWith('/server/info')) return new Response('{"result":{}}');
      if (url.includes('metadata'))
        return new Response(
          JSON.stringify({
            result: {
              size: 45 * 1024 * 1024,
              modified: 5,
              thumbnails: [{ width: 32, relative_path: '.thumbs/s.png' }, { width: 300, relative_path: '.thumbs/l.png' }, { width: 900 }],
            },
          }),
        );
      return new Response(thumbnail(), { headers: { 'content-type': 'image/png' } });
    });
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:thumb' }));
    const state = await loadBedMiniature(job('dir/big part.gcode'), () => false);
    expect(state).toEqual({ status: 'thumbnail', url: 'blob:thumb' });
    expect(seen).toEqual(['/server/info', '/server/files/metadata?filename=dir%2Fbig%20part.gcode', '/server/files/gcodes/dir/.thumbs/l.png']);
  });

  it('gives none without a numeric size, and answers from the cache', async () => {
    vi.stubGlobal('fetch', async (url: string) => {
      if (url.endsWith('/server/info')) return new Response('{"result":{}}');
      return new Response(JSON.stringify({ result: { size: url.includes('cached') ? 10 : 'x', modified: 2 } }));
    });
    expect(await loadBedMiniature(job('plain.gcode'), () => false)).toEqual({ status: 'none' });
    await storeMiniature('10.5.0.1|cached.gcode|10|2', { mesh: 1 });
    expect(await loadBedMiniature(job('cached.gcode'), () => false)).toEqual({ status: 'ready', data: { mesh: 1 } });
  });
});

describe('the miniature worker', () => {
  interface Post {
    worker: FakeWorker;
    message: { id: number; source: { kind: string; bytes: ArrayBuffer } };
    transfer: unknown[];
  }
  class FakeWorker {
    static made: FakeWorker[] = [];
    static posts: Post[] = [];
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { message: string }) => void) | null = null;
    ended = false;
    constructor() {
      FakeWorker.made.push(this);
    }
    postMessage(message: Post['message'], transfer: unknown[]) {
      FakeWorker.posts.push({ worker: this, message, transfer });
    }
    terminate() {
      this.ended = true;
    }
  }
  const reply = (post: Post, data: unknown) => post.worker.onmessage?.({ data: { id: post.message.id, data } });
  const job = (host: string, filename: string) => ({ target: { source: 'local' as const, host, port: 7125, credentials: null }, filename, daemon: false, options: {} });
  const waitFor = async (ready: () => boolean) => {
    for (let n = 0; n < 200 && !ready(); n++) await new Promise((r) => setTimeout(r, 1));
    expect(ready()).toBe(true);
  };

  function stubPrinters(downloads: string[]) {
    FakeWorker.made = [];
    FakeWorker.posts = [];
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:thumb' }));
    vi.stubGlobal('fetch', async (url: string) => {
      const path = url.replace(/^http:\/\/[^/]+/, '');
      if (path === '/server/info') return new Response('{"result":{}}');
      if (path.startsWith('/server/files/metadata')) {
        const thumbnails = path.includes('shown') ? [{ width: 300, relative_path: '.thumbs/shown.png' }] : [];
        return new Response(JSON.stringify({ result: { size: 2000, modified: 9, thumbnails } }));
      }
      if (path.endsWith('.png')) return new Response(thumbnail());
      downloads.push(url);
      return new Response(new Uint8Array(2000));
    });
  }

  it('ends the waiting builds in thumbnail or none when it crashes, and the next build starts a new one', async () => {
    stubPrinters([]);
    const shown = loadBedMiniature(job('10.6.0.1', 'shown.gcode'), () => false);
    const plain = loadBedMiniature(job('10.6.0.1', 'plain.gcode'), () => false);
    await waitFor(() => FakeWorker.posts.length === 2);
    expect(FakeWorker.made).toHaveLength(1);
    // The bytes are handed over, not copied.
    for (const { message, transfer } of FakeWorker.posts) expect(transfer).toEqual([message.source.bytes]);
    FakeWorker.made[0]!.onerror!({ message: 'out of memory' });
    expect(await shown).toEqual({ status: 'thumbnail', url: 'blob:thumb' });
    expect(await plain).toEqual({ status: 'none' });
    expect(log.warn).toHaveBeenCalledWith('[miniature] worker failed:', 'out of memory');

    const next = loadBedMiniature(job('10.6.0.1', 'next.gcode'), () => false);
    await waitFor(() => FakeWorker.posts.length === 3);
    expect(FakeWorker.made).toHaveLength(2);
    reply(FakeWorker.posts[2]!, { mesh: 'next' });
    expect(await next).toEqual({ status: 'ready', data: { mesh: 'next' } });
  });

  it('ends the worker once no build waits, and starts another for the next', async () => {
    stubPrinters([]);
    const first = loadBedMiniature(job('10.6.0.4', 'first.gcode'), () => false);
    const second = loadBedMiniature(job('10.6.0.4', 'second.gcode'), () => false);
    await waitFor(() => FakeWorker.posts.length === 2);
    const [one, two] = FakeWorker.posts;
    reply(one!, { mesh: 'first' });
    expect(await first).toEqual({ status: 'ready', data: { mesh: 'first' } });
    expect(FakeWorker.made[0]!.ended).toBe(false);
    reply(two!, { mesh: 'second' });
    expect(await second).toEqual({ status: 'ready', data: { mesh: 'second' } });
    expect(FakeWorker.made[0]!.ended).toBe(true);

    const third = loadBedMiniature(job('10.6.0.4', 'third.gcode'), () => false);
    await waitFor(() => FakeWorker.posts.length === 3);
    expect(FakeWorker.made).toHaveLength(2);
    reply(FakeWorker.posts[2]!, { mesh: 'third' });
    expect(await third).toEqual({ status: 'ready', data: { mesh: 'third' } });
  });

  it('builds one file printing on two hosts once per host, and answers a repeat from the cache', async () => {
    const downloads: string[] = [];
    stubPrinters(downloads);
    for (const host of ['10.6.0.2', '10.6.0.3']) {
      const built = loadBedMiniature(job(host, 'shared.gcode'), () => false);
      await waitFor(() => FakeWorker.posts.length > 0);
      reply(FakeWorker.posts.shift()!, { mesh: host });
      expect(await built).toEqual({ status: 'ready', data: { mesh: host } });
    }
    expect(await loadBedMiniature(job('10.6.0.2', 'shared.gcode'), () => false)).toEqual({ status: 'ready', data: { mesh: '10.6.0.2' } });
    expect(downloads).toEqual(['http://10.6.0.2:7125/server/files/gcodes/shared.gcode', 'http://10.6.0.3:7125/server/files/gcodes/shared.gcode']);
  });
});

describe('miniature caches', () => {
  it('keeps 32 in IndexedDB and 12 in memory', async () => {
    for (let i = 0; i < 34; i += 1) {
      vi.setSystemTime(Date.UTC(2026, 0, 1) + i * 1000);
      await storeMiniature(`k${i}`, i);
    }
    vi.useRealTimers();
    const request = indexedDB.open('kelvora-bed-miniatures', 1);
    const db = await new Promise<IDBDatabase>((resolve) => (request.onsuccess = () => resolve(request.result)));
    const keys = await new Promise<IDBValidKey[]>((resolve) => {
      const all = db.transaction('models').objectStore('models').getAllKeys();
      all.onsuccess = () => resolve(all.result);
    });
    db.close();
    expect(keys).toHaveLength(32);
    expect(keys).not.toContain('1|k0');
    expect(keys).not.toContain('1|k1');
    expect(keys).toContain('1|k33');
    // k33 is in memory and IndexedDB; k21 only in IndexedDB (memory holds the last 12), and is read back from there.
    expect(await cachedMiniature('k0')).toBeUndefined();
    await new Promise((resolve) => (indexedDB.deleteDatabase('kelvora-bed-miniatures').onsuccess = resolve));
    // Memory alone holds the 12 used last.
    expect(await cachedMiniature('k22')).toBe(22);
    expect(await cachedMiniature('k21')).toBeUndefined();
  });
});
