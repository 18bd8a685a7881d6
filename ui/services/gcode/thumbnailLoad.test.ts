import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pngFile } from '../../../e2e/harness/pictures';
import { TaskQueue } from '../../kit/taskQueue';
import { MoonrakerClient } from '../printers/moonraker/client';
import { loadThumbnail, ThumbnailCache, THUMBNAIL_READS_PARALLEL } from './thumbnails';

// A printer whose answers the test gives one by one; it counts what is in flight.
interface Held {
  path: string;
  signal: AbortSignal;
  answer: (response: Response) => void;
}

let held: Held[];
let seen: string[];
let inFlight: number;
let peak: number;

beforeEach(() => {
  held = [];
  seen = [];
  inFlight = 0;
  peak = 0;
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    const path = url.replace('http://10.0.0.5:7125', '');
    seen.push(path);
    inFlight += 1;
    peak = Math.max(peak, inFlight);
    return new Promise<Response>((resolve, reject) => {
      let open = true;
      const end = () => {
        if (open) inFlight -= 1;
        open = false;
      };
      const signal = init.signal!;
      signal.addEventListener('abort', () => {
        end();
        reject(new DOMException('The operation was aborted.', 'AbortError'));
      });
      held.push({ path, signal, answer: (response) => (end(), resolve(response)) });
    });
  });
});
afterEach(() => vi.unstubAllGlobals());

const name = (i: number) => `part${i}.gcode`;
const metadataPath = (i: number) => `/server/files/metadata?filename=${name(i)}`;
const imagePath = (i: number) => `/server/files/gcodes/.thumbs/${name(i)}.png`;

/** Answers the oldest held read as the printer would: metadata naming one thumbnail, or the image. */
function answerNext() {
  const read = held.shift()!;
  const file = /part\d+\.gcode/.exec(read.path)![0];
  if (read.path.startsWith('/server/files/metadata')) read.answer(Response.json({ result: { thumbnails: [{ width: 32, relative_path: `.thumbs/${file}.png` }] } }));
  else read.answer(new Response(new Uint8Array(pngFile(32, 32, 0, Buffer.alloc(33 * 32)))));
}

function start(client: MoonrakerClient, reads: TaskQueue, cache: ThumbnailCache, files: number[]) {
  return files.map((i) => {
    const controller = new AbortController();
    const done = loadThumbnail(client, reads, cache, name(i), `key${i}`, controller.signal).catch(() => 'aborted');
    return { controller, done };
  });
}

describe('thumbnail loading', () => {
  const client = () => new MoonrakerClient({ baseUrl: 'http://10.0.0.5:7125', mode: 'local' });

  it('keeps to its few reads at once, in the order the rows asked, a started row first', async () => {
    const cache = new ThumbnailCache(() => {});
    const rows = start(client(), new TaskQueue(THUMBNAIL_READS_PARALLEL), cache, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    await vi.waitFor(() => expect(held, 'reads in flight at once').toHaveLength(4));
    expect(seen).toEqual([metadataPath(0), metadataPath(1), metadataPath(2), metadataPath(3)]);
    answerNext();
    await vi.waitFor(() => expect(seen).toHaveLength(5));
    expect(seen[4], 'the started row goes on before a new row starts').toBe(imagePath(0));
    while (held.length > 0 || cache.get('key9') === undefined) {
      if (held.length > 0) answerNext();
      await new Promise((resolve) => setImmediate(resolve));
    }
    await Promise.all(rows.map((row) => row.done));
    expect(peak, 'most reads in flight at once').toBe(4);
    expect(seen).toHaveLength(20);
    for (let i = 0; i < 10; i += 1) expect(cache.get(`key${i}`)).toMatch(/^blob:/);
  });

  it('drops a waiting row from the line and stops a running one when they leave the screen', async () => {
    const cache = new ThumbnailCache(() => {});
    const rows = start(client(), new TaskQueue(2), cache, [0, 1, 2, 3]);
    await vi.waitFor(() => expect(held).toHaveLength(2));
    rows[2]!.controller.abort();
    rows[0]!.controller.abort();
    expect(held[0]!.signal.aborted, 'the read of a row that left the screen goes on').toBe(true);
    await vi.waitFor(() => expect(seen).toEqual([metadataPath(0), metadataPath(1), metadataPath(3)]));
    expect(await rows[2]!.done, 'a row that left the screen while waiting was still read').toBe('aborted');
    await rows[0]!.done;
    expect(cache.has('key0')).toBe(false);
    expect(inFlight).toBe(2);
  });

  it('tries a read that timed out once more, then leaves the row for a later look', async () => {
    const cache = new ThumbnailCache(() => {});
    const slow = new MoonrakerClient({ baseUrl: 'http://10.0.0.5:7125', mode: 'local', timeout: 20 });
    const [row] = start(slow, new TaskQueue(THUMBNAIL_READS_PARALLEL), cache, [7]);
    await row!.done;
    expect(seen, 'a timed-out read is tried twice in all').toEqual([metadataPath(7), metadataPath(7)]);
    expect(held.every((read) => read.signal.aborted)).toBe(true);
    expect(cache.has('key7')).toBe(false);
  });

  it.each([
    ['no thumbnail in the metadata', [Response.json({ result: { thumbnails: [] } })], null],
    ['a missing image', [Response.json({ result: { thumbnails: [{ width: 8, relative_path: '.thumbs/a.png' }] } }), new Response('', { status: 404 })], null],
    [
      'an image the printer fails twice',
      [Response.json({ result: { thumbnails: [{ width: 8, relative_path: '.thumbs/a.png' }] } }), new Response('', { status: 500 }), new Response('', { status: 500 })],
      undefined,
    ],
  ])('caches %s as %s', async (_case, answers, cached) => {
    const cache = new ThumbnailCache(() => {});
    const [row] = start(client(), new TaskQueue(THUMBNAIL_READS_PARALLEL), cache, [1]);
    for (const answer of answers) {
      await vi.waitFor(() => expect(held).toHaveLength(1));
      held.shift()!.answer(answer);
    }
    await row!.done;
    expect(cache.get('key1')).toBe(cached);
    expect(held).toHaveLength(0);
  });
});
