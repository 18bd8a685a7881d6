// Reads from a printer for the toolpath views: the facts from two ranged
// reads, and the companion service's compact preview.
import { logger } from '../../../framework/logger';
import { BodyTooLargeError, readBytes, readText } from '../../hub/boundedBody';
import { parseGcodeFacts, type GcodeFacts } from './facts';
import { toToolpathModel, type ToolpathModel } from './model';
import { decodePcode, gunzipIfNeeded, PCODE_LIMIT } from './pcode';

/** What the toolpath reads need of the page's Moonraker client. */
export interface PrinterFileClient {
  readonly url: string;
  fetch(path: string, init?: RequestInit): Promise<Response>;
}

const PREVIEW_DEADLINE_MS = 12_000;
const PREVIEW_RETRY_MS = 700;
const PREVIEW_REQUEST_MS = 15_000;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1', '[::1]']);
// The ranges asked are 16 and 64 KiB; a printer that answers 206 with more is
// read no further than this.
const RANGE_LIMIT = 1024 * 1024;

export function encodeFilePath(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/');
}

export const gcodeFilePath = (path: string) => `/server/files/gcodes/${encodeFilePath(path)}`;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function usesCompanionPreview(baseUrl: string, previewOffered: boolean): boolean {
  if (!previewOffered) return false;
  try {
    return !LOOPBACK_HOSTS.has(new URL(baseUrl).hostname);
  } catch {
    return false;
  }
}

async function rangedText(client: PrinterFileClient, path: string, range: string): Promise<string | null> {
  const controller = new AbortController();
  const response = await client.fetch(gcodeFilePath(path), { headers: { Range: range }, signal: controller.signal });
  if (response.status !== 206) {
    controller.abort();
    await response.body?.cancel().catch(() => undefined);
    return null;
  }
  return readText(response, RANGE_LIMIT);
}

export async function readGcodeFacts(client: PrinterFileClient, path: string): Promise<GcodeFacts | null> {
  try {
    const [head, tail] = await Promise.all([rangedText(client, path, 'bytes=0-16383'), rangedText(client, path, 'bytes=-65536')]);
    if (head === null && tail === null) return null;
    return parseGcodeFacts(`${head ?? ''}\n${tail ?? ''}`);
  } catch (error) {
    logger.warn('[gcode-facts] could not read the file header and footer', error);
    return null;
  }
}

interface PreviewAnswer {
  status: number;
  ok: boolean;
  bytes: Uint8Array;
}

/** One preview request; the body is read under the same time limit and refused past the preview limit. */
async function previewAttempt(client: PrinterFileClient, path: string): Promise<PreviewAnswer> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PREVIEW_REQUEST_MS);
  try {
    const response = await client.fetch(`/quorvane/preview/${encodeFilePath(path)}`, { signal: controller.signal });
    if (response.status === 202) {
      await response.body?.cancel().catch(() => undefined);
      return { status: 202, ok: true, bytes: new Uint8Array() };
    }
    return { status: response.status, ok: response.ok, bytes: await readBytes(response, PCODE_LIMIT) };
  } finally {
    clearTimeout(timer);
  }
}

/** The preview's bytes, or null when there is none; a preview past the limit fails with `BodyTooLargeError`. */
export async function fetchPcodeBytes(client: PrinterFileClient, path: string, isCancelled: () => boolean = () => false): Promise<Uint8Array | null> {
  try {
    const deadline = Date.now() + PREVIEW_DEADLINE_MS;
    for (;;) {
      if (isCancelled()) return null;
      const answer = await previewAttempt(client, path);
      if (answer.status === 202) {
        if (Date.now() >= deadline) return null;
        await sleep(PREVIEW_RETRY_MS);
        continue;
      }
      if (!answer.ok) {
        const body = new TextDecoder().decode(answer.bytes).slice(0, 300);
        logger.warn(`[pcode] preview unavailable: HTTP ${answer.status}`, body || '(empty body)');
        return null;
      }
      return await gunzipIfNeeded(answer.bytes);
    }
  } catch (error) {
    // A preview past the limit is refused, not replaced by the G-code it stands for.
    if (error instanceof BodyTooLargeError) throw error;
    logger.warn('[pcode] preview fetch failed, falling back to full G-code', error);
    return null;
  }
}

export async function fetchPcodeModel(client: PrinterFileClient, path: string, isCancelled: () => boolean = () => false): Promise<ToolpathModel | null> {
  const bytes = await fetchPcodeBytes(client, path, isCancelled);
  if (bytes === null) return null;
  try {
    const points = decodePcode(bytes);
    return points.count > 0 ? toToolpathModel(points) : null;
  } catch (error) {
    logger.warn('[pcode] preview fetch failed, falling back to full G-code', error);
    return null;
  }
}
