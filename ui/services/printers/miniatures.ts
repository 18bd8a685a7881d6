// Loading one bed miniature: the file's metadata, the two caches, the
// companion's compact preview or the G-code itself through the worker, and
// the file's thumbnail when no miniature comes of it. Never throws.
import { readThumbnail, THUMBNAIL_BYTE_LIMIT } from '../gcode/thumbnails';
import type { Plate } from '../gcode/toolpath/facts';
import { ANSWER_LIMIT, readBytes } from '../hub/boundedBody';
import { fetchPcodeBytes, gcodeFilePath, readGcodeFacts, usesCompanionPreview, type PrinterFileClient } from '../gcode/toolpath/remote';
import { resolvePrinterEndpoint, type Endpoint, type EndpointTarget, type ResolveOptions } from './endpoint';
import { logger } from '../../framework/logger';
import { cachedMiniature, storeMiniature } from './miniatureCache';

export const METADATA_TIMEOUT_MS = 8000;
export const GCODE_TIMEOUT_MS = 120_000;
/** The largest G-code file downloaded for a miniature: 30 MiB. */
export const MINIATURE_GCODE_LIMIT = 31_457_280;

export type MiniatureStatus = 'none' | 'loading' | 'ready' | 'thumbnail';
export interface MiniatureState {
  status: MiniatureStatus;
  filename?: string;
  data?: unknown;
  url?: string;
}
export interface MiniatureJob {
  target: EndpointTarget;
  filename: string;
  daemon: boolean;
  options: Pick<ResolveOptions, 'getAuthToken' | 'getPairedToken'>;
}

// The shared worker, started on first need and ended once no build waits,
// so the heap of its last parse is given back; replies are matched by id.
let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, (data: unknown) => void>();

function startWorker(): Worker {
  const started = new Worker(new URL('../gcode/miniature/miniature.worker.ts', import.meta.url), { type: 'module' });
  started.onmessage = (event: MessageEvent<{ id: number; data: unknown; error: unknown }>) => {
    const { id, data, error } = event.data;
    if (error) logger.warn('[miniature] could not read the print file:', error);
    pending.get(id)?.(data ?? null);
    pending.delete(id);
    if (pending.size > 0 || worker !== started) return;
    started.terminate();
    worker = null;
  };
  started.onerror = (event) => {
    logger.warn('[miniature] worker failed:', event.message);
    worker = null;
    for (const answer of pending.values()) answer(null);
    pending.clear();
  };
  return started;
}

export function decodeMiniature(kind: 'pcode' | 'gcode', bytes: ArrayBuffer, plate: Plate | null): Promise<unknown> {
  return new Promise((resolve) => {
    try {
      worker ??= startWorker();
      const id = nextId++;
      pending.set(id, resolve);
      worker.postMessage({ id, source: { kind, bytes }, plate }, [bytes]);
    } catch (error) {
      logger.warn('[miniature] worker unavailable:', error);
      resolve(null);
    }
  });
}

async function timedFetch(url: string, headers: Record<string, string>, limitMs: number, maxBytes: number): Promise<Response | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), limitMs);
  try {
    const response = await fetch(url, { headers, signal: controller.signal });
    if (!response.ok) return null;
    // The body is read inside the time limit and refused past `maxBytes`.
    return new Response(await readBytes(response, maxBytes), { headers: response.headers });
  } finally {
    clearTimeout(timer);
  }
}

/** The print-file reads of the toolpath tools, sent to the endpoint with its headers. */
const endpointClient = (endpoint: Endpoint): PrinterFileClient => ({
  url: endpoint.baseUrl,
  fetch: (path, init) => fetch(`${endpoint.baseUrl}${path}`, { ...init, headers: { ...endpoint.headers, ...(init?.headers as Record<string, string>) } }),
});

interface Metadata {
  size: number;
  modified: number;
  thumbnail: string | null;
}

async function readMetadata(base: string, filename: string, headers: Record<string, string>): Promise<Metadata | null> {
  const response = await timedFetch(`${base}/server/files/metadata?filename=${encodeURIComponent(filename)}`, headers, METADATA_TIMEOUT_MS, ANSWER_LIMIT);
  const result = response ? ((await response.json()) as { result?: Record<string, unknown> }).result : undefined;
  if (typeof result?.size !== 'number') return null;
  const thumbnails = (Array.isArray(result.thumbnails) ? result.thumbnails : []) as { relative_path?: unknown; width?: unknown }[];
  const widest = thumbnails.filter((t) => typeof t.relative_path === 'string').sort((a, b) => (Number(b.width) || 0) - (Number(a.width) || 0))[0];
  const dir = filename.includes('/') ? filename.slice(0, filename.lastIndexOf('/') + 1) : '';
  return {
    size: result.size,
    modified: typeof result.modified === 'number' ? result.modified : 0,
    thumbnail: widest ? `${dir}${widest.relative_path as string}` : null,
  };
}

export async function loadBedMiniature(job: MiniatureJob, cancelled: () => boolean): Promise<MiniatureState> {
  try {
    const resolved = await resolvePrinterEndpoint(job.target, job.options);
    if (resolved.status !== 'ok' || cancelled()) return { status: 'none' };
    const endpoint = resolved.endpoint;
    const base = endpoint.baseUrl;
    const meta = await readMetadata(base, job.filename, endpoint.headers);
    if (!meta) return { status: 'none' };
    const key = `${job.target.host}|${job.filename}|${meta.size}|${meta.modified}`;
    const hit = await cachedMiniature(key);
    if (hit !== undefined) return { status: 'ready', data: hit };
    let data: unknown = null;
    if (usesCompanionPreview(base, job.daemon)) {
      const client = endpointClient(endpoint);
      const [preview, facts] = await Promise.all([fetchPcodeBytes(client, job.filename, cancelled), readGcodeFacts(client, job.filename)]);
      if (preview) data = await decodeMiniature('pcode', preview.slice().buffer, facts?.plate ?? null);
    }
    if (!data && !cancelled() && meta.size <= MINIATURE_GCODE_LIMIT) {
      const file = await timedFetch(`${base}${gcodeFilePath(job.filename)}`, endpoint.headers, GCODE_TIMEOUT_MS, MINIATURE_GCODE_LIMIT);
      if (file) data = await decodeMiniature('gcode', await file.arrayBuffer(), null);
    }
    if (cancelled()) return { status: 'none' };
    if (data) {
      await storeMiniature(key, data);
      return { status: 'ready', data };
    }
    if (!meta.thumbnail) return { status: 'none' };
    const answer = await timedFetch(`${base}${gcodeFilePath(meta.thumbnail)}`, endpoint.headers, METADATA_TIMEOUT_MS, THUMBNAIL_BYTE_LIMIT);
    const picture = answer && (await readThumbnail(answer));
    return picture ? { status: 'thumbnail', url: URL.createObjectURL(picture) } : { status: 'none' };
  } catch (error) {
    logger.debug(`[miniature] ${job.filename} on ${job.target.host}:`, error);
    return { status: 'none' };
  }
}
