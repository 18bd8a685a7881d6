// Reading a peer's answer (a printer, its companion, the hub) with a bound:
// the body is taken chunk by chunk and refused as soon as it passes its
// limit, so a broken or hostile peer cannot fill the web process.

const MiB = 1024 * 1024;

/**
 * API answers, JSON or text, of printers, companions and the hub. The largest
 * real ones, a file list or a print history of a few thousand entries, are a
 * few MiB; 32 MiB leaves room for ten times that.
 */
export const ANSWER_LIMIT = 32 * MiB;

/** A body past its limit (in bytes): nothing of it is kept. */
export class BodyTooLargeError extends Error {
  constructor(readonly limit: number) {
    super(`the answer is larger than ${limit} bytes`);
    this.name = 'BodyTooLargeError';
  }
}

export interface ReadOptions {
  /** Told the bytes read so far after each chunk. */
  onProgress?: (received: number) => void;
  /** Asked after each chunk: true cancels the stream and fails the read with an AbortError. */
  stopped?: () => boolean;
}

function joined(chunks: readonly Uint8Array[], length: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.byteLength;
  }
  return out;
}

/** The whole stream, at most `limit` bytes; past it the stream is cancelled and the read fails. */
export async function readStream(stream: ReadableStream<Uint8Array> | null, limit: number, options: ReadOptions = {}): Promise<Uint8Array<ArrayBuffer>> {
  if (!stream) return new Uint8Array();
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return joined(chunks, received);
      received += value.byteLength;
      if (received > limit) throw new BodyTooLargeError(limit);
      chunks.push(value);
      options.onProgress?.(received);
      if (options.stopped?.()) throw new DOMException('The read was stopped.', 'AbortError');
    }
  } catch (error) {
    chunks.length = 0;
    await reader.cancel().catch(() => undefined);
    throw error;
  } finally {
    reader.releaseLock();
  }
}

/** The body's bytes, refused before reading when its declared length is already past `limit`. */
export async function readBytes(response: Response, limit: number, options: ReadOptions = {}): Promise<Uint8Array<ArrayBuffer>> {
  const declared = Number(response.headers.get('Content-Length'));
  if (declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw new BodyTooLargeError(limit);
  }
  return readStream(response.body, limit, options);
}

export async function readText(response: Response, limit = ANSWER_LIMIT): Promise<string> {
  return new TextDecoder().decode(await readBytes(response, limit));
}

export async function readJson<T = unknown>(response: Response, limit = ANSWER_LIMIT): Promise<T> {
  return JSON.parse(await readText(response, limit)) as T;
}

export async function readBlob(response: Response, limit = ANSWER_LIMIT): Promise<Blob> {
  return new Blob([await readBytes(response, limit)], { type: response.headers.get('Content-Type') ?? '' });
}
