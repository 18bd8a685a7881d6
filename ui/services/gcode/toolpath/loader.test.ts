import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gzip } from './testGzip';
import { encodePcode, gzipBomb } from '../../../../testing/peers/moonraker/pcode';
import { clearModelCache, GCODE_TEXT_LIMIT, loadGcodeModel, peekCachedFacts, peekCachedModel, type LoadPhase } from './loader';
import { PCODE_LIMIT } from './pcode';
import { fetchPcodeModel, readGcodeFacts, usesCompanionPreview, type PrinterFileClient } from './remote';

const MiB = 1024 * 1024;
const GCODE = '; layer_height = 0.2\n;LAYER:0\nG1 X1 Y1 Z0.2 E1\nG1 X2 E2\n';
const PCODE = encodePcode({
  layers: [
    {
      id: 0,
      zUm: 200,
      ops: [
        {
          extrude: [
            [100, 100],
            [100, 0],
          ],
        },
      ],
    },
  ],
});

type Route = (init: RequestInit | undefined, attempt: number) => Response | Promise<Response>;

/** A printer client that answers from routes by path and records each request. */
function recordedClient(routes: Record<string, Route>, url = 'http://10.0.0.5:7125') {
  const requests: { path: string; headers: Record<string, string>; signal?: AbortSignal | null }[] = [];
  const attempts = new Map<string, number>();
  const client: PrinterFileClient = {
    url,
    async fetch(path, init) {
      requests.push({ path, headers: (init?.headers as Record<string, string>) ?? {}, signal: init?.signal });
      const route = routes[path];
      if (!route) return new Response('not found', { status: 404 });
      const attempt = attempts.get(path) ?? 0;
      attempts.set(path, attempt + 1);
      return route(init, attempt);
    },
  };
  return { client, requests };
}

function streamed(text: string, chunkSize: number, length = text.length): Response {
  const bytes = new TextEncoder().encode(text);
  let at = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, at + chunkSize));
      at += chunkSize;
    },
  });
  return new Response(body, { headers: { 'Content-Length': String(length) } });
}

const gcodeRoute = (path: string, text = GCODE) => ({ [`/server/files/gcodes/${path}`]: () => streamed(text, 16) });

beforeEach(() => clearModelCache());
afterEach(() => vi.useRealTimers());

describe('usesCompanionPreview', () => {
  it.each([
    ['http://10.0.0.5:7125', true, true],
    ['http://10.0.0.5:7125', false, false],
    ['http://127.0.0.1:7125', true, false],
    ['http://localhost', true, false],
    ['http://[::1]:7125', true, false],
    ['not a url', true, false],
  ])('%s offered=%s → %s', (url, offered, expected) => expect(usesCompanionPreview(url, offered)).toBe(expected));
});

describe('companion preview', () => {
  it('waits through 202 answers and takes the model that follows after 1.4 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const started = Date.now();
    const packed = await gzip(PCODE);
    const { client } = recordedClient({
      '/quorvane/preview/a%20b.gcode': () => (Date.now() - started < 1400 ? new Response(null, { status: 202 }) : new Response(packed)),
    });
    const model = fetchPcodeModel(client, 'a b.gcode');
    await vi.advanceTimersByTimeAsync(3000);
    expect((await model)?.lines).toHaveLength(2);
  });

  it('gives up after 12 s of 202 answers, and the loader downloads the G-code', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const phases: LoadPhase[] = [];
    const { client, requests } = recordedClient({ '/quorvane/preview/a.gcode': () => new Response(null, { status: 202 }), ...gcodeRoute('a.gcode') });
    const result = loadGcodeModel(client, 'a.gcode', { size: 100, daemonPreview: true, onPhase: (p) => phases.push(p) });
    await vi.advanceTimersByTimeAsync(14_000);
    expect((await result).kind).toBe('ok');
    expect(phases).toEqual(['preview', 'download', 'parse']);
    expect(requests.filter((r) => r.path.startsWith('/quorvane')).length).toBeGreaterThanOrEqual(17);
  });

  it('refuses a gzip bomb as the preview, and does not download the G-code in its place', async () => {
    const { client, requests } = recordedClient({ '/quorvane/preview/a.gcode': () => new Response(gzipBomb(256)), ...gcodeRoute('a.gcode') });
    expect(await loadGcodeModel(client, 'a.gcode', { size: 100, daemonPreview: true })).toEqual({ kind: 'refused', limit: PCODE_LIMIT });
    expect(requests.map((r) => r.path)).toEqual(['/quorvane/preview/a.gcode']);
  });

  it('refuses G-code streamed without a length once it passes its limit', async () => {
    let sent = 0;
    const past = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent >= GCODE_TEXT_LIMIT + 8 * MiB) return controller.close();
        sent += MiB;
        controller.enqueue(new Uint8Array(MiB).fill(0x0a));
      },
    });
    const { client } = recordedClient({ '/server/files/gcodes/a.gcode': () => new Response(past) });
    expect(await loadGcodeModel(client, 'a.gcode', { size: 100 })).toEqual({ kind: 'refused', limit: GCODE_TEXT_LIMIT });
    expect(sent).toBeLessThanOrEqual(GCODE_TEXT_LIMIT + 2 * MiB);
  });

  it('falls back on an error answer or a body that does not decode', async () => {
    for (const answer of [new Response('busy', { status: 500 }), new Response(new Uint8Array([1, 2, 3]))]) {
      const { client } = recordedClient({ '/quorvane/preview/a.gcode': () => answer });
      expect(await fetchPcodeModel(client, 'a.gcode')).toBeNull();
    }
  });
});

describe('readGcodeFacts', () => {
  it('reads the head and tail from 206 answers and drops any other answer', async () => {
    const ranged = (head: string, tail: string, headStatus = 206) => ({
      '/server/files/gcodes/d/a.gcode': (init: RequestInit | undefined) =>
        (init?.headers as Record<string, string>).Range === 'bytes=0-16383' ? new Response(head, { status: headStatus }) : new Response(tail, { status: 206 }),
    });
    const both = recordedClient(ranged('; layer_height = 0.2', '; total layer number = 50'));
    expect(await readGcodeFacts(both.client, 'd/a.gcode')).toMatchObject({ layerHeight: 0.2, layerCount: 50 });
    const whole = recordedClient(ranged('; layer_height = 0.2\n'.repeat(10), '; total layer number = 50', 200));
    expect(await readGcodeFacts(whole.client, 'd/a.gcode')).toMatchObject({ layerHeight: null, layerCount: 50 });
    expect(whole.requests[0].signal?.aborted).toBe(true);
    const none = recordedClient({ '/server/files/gcodes/a.gcode': () => new Response('x', { status: 200 }) });
    expect(await readGcodeFacts(none.client, 'a.gcode')).toBeNull();
    const failing = recordedClient({ '/server/files/gcodes/a.gcode': () => Promise.reject(new Error('down')) });
    expect(await readGcodeFacts(failing.client, 'a.gcode')).toBeNull();
  });
});

describe('loadGcodeModel', () => {
  it('downloads with progress, parses, and serves the next load from the cache', async () => {
    const progress: [number, number][] = [];
    const { client, requests } = recordedClient(gcodeRoute('a.gcode'));
    const result = await loadGcodeModel(client, 'a.gcode', { size: GCODE.length, onDownloadProgress: (d, t) => progress.push([d, t]) });
    expect(result).toMatchObject({ kind: 'ok', facts: { layerHeight: 0.2 } });
    expect(progress[0]).toEqual([0, GCODE.length]);
    expect(progress.at(-1)).toEqual([GCODE.length, GCODE.length]);
    expect(progress.length).toBeGreaterThan(3);
    expect(peekCachedModel('a.gcode', GCODE.length)).not.toBeNull();
    expect((await loadGcodeModel(client, 'a.gcode', { size: GCODE.length })).kind).toBe('ok');
    expect(requests).toHaveLength(1);
  });

  it('loads but does not cache a 40 MiB file, and answers too-large over the limit', async () => {
    const { client } = recordedClient(gcodeRoute('big.gcode'));
    expect((await loadGcodeModel(client, 'big.gcode', { size: 40 * MiB })).kind).toBe('ok');
    expect(peekCachedModel('big.gcode', 40 * MiB)).toBeNull();
    const large = recordedClient({ '/server/files/gcodes/big.gcode': () => streamed(GCODE, 16, 40 * MiB) });
    expect(await loadGcodeModel(large.client, 'big.gcode', { maxDownloadBytes: 30 * MiB })).toEqual({ kind: 'too-large', size: 40 * MiB });
  });

  it('keeps three entries and at most 48 MiB, dropping the oldest stored', async () => {
    const { client } = recordedClient({ ...gcodeRoute('a'), ...gcodeRoute('b'), ...gcodeRoute('c'), ...gcodeRoute('d') });
    for (const name of ['a', 'b', 'c', 'd']) await loadGcodeModel(client, name, { size: 1000 });
    expect(['a', 'b', 'c', 'd'].map((n) => peekCachedModel(n, 1000) !== null)).toEqual([false, true, true, true]);
    for (const name of ['a', 'b']) await loadGcodeModel(client, name, { size: 30 * MiB });
    expect(['a', 'b'].map((n) => peekCachedModel(n, 30 * MiB) !== null)).toEqual([false, true]);
    expect(['c', 'd'].map((n) => peekCachedModel(n, 1000))).toEqual([null, null]);
  });

  it('reads the facts of a cached entry that has none', async () => {
    const { client } = recordedClient({
      '/quorvane/preview/a.gcode': () => new Response(PCODE),
      '/server/files/gcodes/a.gcode': () => new Response('; walls_unused = 1\n; wall_loops = 3', { status: 206 }),
    });
    await loadGcodeModel(client, 'a.gcode', { size: 10, daemonPreview: true });
    expect(peekCachedFacts('a.gcode', 10)).toBeNull();
    expect(await loadGcodeModel(client, 'a.gcode', { size: 10, withFacts: true })).toMatchObject({ kind: 'ok', facts: { walls: 3 } });
    expect(peekCachedFacts('a.gcode', 10)).toMatchObject({ walls: 3 });
  });

  it('answers cancelled when cancelled in each phase', async () => {
    for (const phase of ['preview', 'download', 'reading', 'parse'] as const) {
      let cancel = false;
      const { client } = recordedClient({
        '/quorvane/preview/a.gcode': () => {
          if (phase === 'preview') cancel = true;
          return new Response(null, { status: 404 });
        },
        ...gcodeRoute('a.gcode'),
      });
      const result = await loadGcodeModel(client, 'a.gcode', {
        size: 10,
        daemonPreview: true,
        isCancelled: () => cancel,
        onPhase: (p) => {
          if (p === phase) cancel = true;
        },
        onDownloadProgress: (done) => {
          if (phase === 'reading' && done > 0) cancel = true;
        },
      });
      expect(result, phase).toEqual({ kind: 'cancelled' });
      expect(peekCachedModel('a.gcode', 10), phase).toBeNull();
    }
  });

  it('reports an HTTP failure as an error', async () => {
    const { client } = recordedClient({ '/server/files/gcodes/a.gcode': () => new Response('gone', { status: 410 }) });
    expect(await loadGcodeModel(client, 'a.gcode')).toEqual({ kind: 'error', message: 'HTTP 410' });
  });
});
