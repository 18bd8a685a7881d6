// Loads a printer file's toolpath: the companion preview where it is offered,
// else the whole G-code, with phases, progress, cancellation and a small cache
// of recent models. A printer's answer past its limit is refused, not read.
import { BodyTooLargeError, readBytes } from '../../hub/boundedBody';
import { parseGcodeFacts, type GcodeFacts } from './facts';
import { toToolpathModel, type ToolpathModel } from './model';
import { parseGcode } from './parse';
import { fetchPcodeModel, gcodeFilePath, readGcodeFacts, usesCompanionPreview, type PrinterFileClient } from './remote';

export type LoadPhase = 'preview' | 'download' | 'parse';

export type LoadResult =
  | { kind: 'ok'; data: ToolpathModel; facts: GcodeFacts | null }
  | { kind: 'cancelled' }
  | { kind: 'too-large'; size: number }
  /** The preview or the G-code passed `limit` bytes and was dropped. */
  | { kind: 'refused'; limit: number }
  | { kind: 'error'; message: string };

export interface LoadOptions {
  size?: number;
  maxDownloadBytes?: number;
  daemonPreview?: boolean;
  withFacts?: boolean;
  onPhase?: (phase: LoadPhase) => void;
  onDownloadProgress?: (done: number, total: number) => void;
  isCancelled?: () => boolean;
}

interface CacheEntry {
  data: ToolpathModel;
  bytes: number;
  facts: GcodeFacts | null;
}

const MiB = 1024 * 1024;
const CACHE_ENTRIES = 3;
const CACHE_BYTES = 48 * MiB;
const CACHEABLE_BYTES = 32 * MiB;
/**
 * G-code text is read no further than this. The largest real prints are some
 * 100 MB of G-code, and the model of 256 MiB of it would take several GB.
 */
export const GCODE_TEXT_LIMIT = 256 * MiB;

/** Least recently stored first. */
const cache = new Map<string, CacheEntry>();

const keyOf = (path: string, size: number | undefined) => `${path}|${size ?? 0}`;

function store(key: string, entry: CacheEntry): void {
  cache.delete(key);
  cache.set(key, entry);
  let total = [...cache.values()].reduce((sum, item) => sum + item.bytes, 0);
  for (const [oldest, item] of cache) {
    if (cache.size <= 1 || (cache.size <= CACHE_ENTRIES && total <= CACHE_BYTES)) break;
    cache.delete(oldest);
    total -= item.bytes;
  }
}

export function peekCachedModel(path: string, size?: number): ToolpathModel | null {
  return cache.get(keyOf(path, size))?.data ?? null;
}

export function peekCachedFacts(path: string, size?: number): GcodeFacts | null {
  return cache.get(keyOf(path, size))?.facts ?? null;
}

export function clearModelCache(): void {
  cache.clear();
}

const yieldToEventLoop = () => new Promise((resolve) => setTimeout(resolve, 0));

async function readBody(response: Response, length: number, options: LoadOptions, cancelled: () => boolean): Promise<string> {
  options.onDownloadProgress?.(0, length);
  const streamed = length > 0 && response.body !== null;
  const reading = streamed ? { onProgress: (done: number) => options.onDownloadProgress?.(done, length), stopped: cancelled } : {};
  const text = new TextDecoder().decode(await readBytes(response, GCODE_TEXT_LIMIT, reading));
  if (!streamed) options.onDownloadProgress?.(text.length, text.length);
  return text;
}

export async function loadGcodeModel(client: PrinterFileClient, path: string, options: LoadOptions = {}): Promise<LoadResult> {
  const cancelled = options.isCancelled ?? (() => false);
  const size = options.size ?? 0;
  const key = keyOf(path, size);
  const cacheable = size > 0 && size <= CACHEABLE_BYTES;
  try {
    const cached = cache.get(key);
    if (cached) {
      if (options.withFacts && cached.facts === null) {
        const facts = await readGcodeFacts(client, path);
        if (cancelled()) return { kind: 'cancelled' };
        cached.facts = facts;
      }
      return { kind: 'ok', data: cached.data, facts: cached.facts };
    }

    if (usesCompanionPreview(client.url, options.daemonPreview ?? false)) {
      options.onPhase?.('preview');
      const [model, facts] = await Promise.all([fetchPcodeModel(client, path, cancelled), options.withFacts ? readGcodeFacts(client, path) : Promise.resolve(null)]);
      if (cancelled()) return { kind: 'cancelled' };
      if (model) {
        if (cacheable) store(key, { data: model, bytes: size, facts });
        return { kind: 'ok', data: model, facts };
      }
    }

    options.onPhase?.('download');
    const response = await client.fetch(gcodeFilePath(path));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const discard = () => response.body?.cancel().catch(() => undefined);
    if (cancelled()) {
      await discard();
      return { kind: 'cancelled' };
    }
    const length = Number(response.headers.get('Content-Length') ?? 0) || 0;
    if (options.maxDownloadBytes !== undefined && length > options.maxDownloadBytes) {
      await discard();
      return { kind: 'too-large', size: length };
    }
    const text = await readBody(response, length, options, cancelled);

    options.onPhase?.('parse');
    await yieldToEventLoop();
    const data = toToolpathModel(parseGcode(text));
    const facts = parseGcodeFacts(text);
    if (cancelled()) return { kind: 'cancelled' };
    if (cacheable) store(key, { data, bytes: size, facts });
    return { kind: 'ok', data, facts };
  } catch (error) {
    if (cancelled()) return { kind: 'cancelled' };
    if (error instanceof BodyTooLargeError) return { kind: 'refused', limit: error.limit };
    return { kind: 'error', message: error instanceof Error ? error.message : String(error) };
  }
}
