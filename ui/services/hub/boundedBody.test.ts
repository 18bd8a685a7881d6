import { describe, expect, it } from 'vitest';
import { BodyTooLargeError, readBytes, readJson, readText } from './boundedBody';

const LIMIT = 1000;

/** A body of `total` bytes in chunks of 100, made only as they are read; `made` counts them. */
function lazyBody(total: number): { stream: ReadableStream<Uint8Array>; made: () => number; cancelled: () => boolean } {
  let made = 0;
  let cancelled = false;
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (made >= total) return controller.close();
      const size = Math.min(100, total - made);
      made += size;
      controller.enqueue(new Uint8Array(size).fill(0x61));
    },
    cancel() {
      cancelled = true;
    },
  });
  return { stream, made: () => made, cancelled: () => cancelled };
}

describe('a bounded read of an answer', () => {
  it.each([
    ['empty', 0],
    ['well under the limit', 250],
    ['exactly at the limit', LIMIT],
  ])('reads a body %s whole', async (_name, total) => {
    const body = lazyBody(total);
    expect((await readBytes(new Response(body.stream), LIMIT)).length).toBe(total);
  });

  it('stops a streamed body one chunk past the limit and cancels the rest', async () => {
    const body = lazyBody(50 * LIMIT);
    await expect(readBytes(new Response(body.stream), LIMIT)).rejects.toThrow(new BodyTooLargeError(LIMIT));
    expect(body.made()).toBeLessThanOrEqual(LIMIT + 100);
    expect(body.cancelled()).toBe(true);
  });

  it('refuses a declared length past the limit before reading anything', async () => {
    const body = lazyBody(LIMIT + 1);
    const answer = new Response(body.stream, { headers: { 'Content-Length': String(LIMIT + 1) } });
    await expect(readBytes(answer, LIMIT)).rejects.toBeInstanceOf(BodyTooLargeError);
    expect(body.made()).toBeLessThanOrEqual(100);
  });

  it('reads text and JSON through the same bound', async () => {
    expect(await readText(new Response('héllo'), LIMIT)).toBe('héllo');
    expect(await readJson(new Response('{"result":[1,2]}'), LIMIT)).toEqual({ result: [1, 2] });
    await expect(readJson(new Response(`"${'x'.repeat(LIMIT)}"`), LIMIT)).rejects.toThrow('the answer is larger than 1000 bytes');
  });

  it('fails a read its caller stops, and cancels the stream', async () => {
    const body = lazyBody(LIMIT);
    const reading = readBytes(new Response(body.stream), LIMIT, { stopped: () => body.made() >= 300 });
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
    expect(body.cancelled()).toBe(true);
  });
});
