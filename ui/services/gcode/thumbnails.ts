// Thumbnail paths of printer files, the check of a thumbnail's bytes before
// anything decodes or keeps them, the process-wide cache of their object
// URLs, and their loading: a few reads of one list at a time, so that the
// printer answers a command between them.
import { logger } from '../../framework/logger';
import type { TaskQueue } from '../../kit/taskQueue';
import { BodyTooLargeError, readBytes } from '../hub/boundedBody';
import type { RequestOptions, Result } from '../printers/moonraker/client';
import { encodeFilePath } from './toolpath/remote';

export function thumbnailPath(gcodeFilename: string, relativePath: string): string {
  const slash = gcodeFilename.lastIndexOf('/');
  const folder = slash < 0 ? '' : gcodeFilename.slice(0, slash + 1);
  return `/server/files/gcodes/${encodeFilePath(folder + relativePath)}`;
}

/** The widest thumbnail that has a path. */
export function widestThumbnail<T extends { width: number | null; relativePath: string }>(thumbnails: readonly T[]): T | null {
  let best: T | null = null;
  for (const thumbnail of thumbnails) {
    if (!thumbnail.relativePath) continue;
    if (!best || (thumbnail.width ?? 0) > (best.width ?? 0)) best = thumbnail;
  }
  return best;
}

/**
 * Slicers embed thumbnails of a few hundred pixels a side, tens of KiB each:
 * a file past 2 MiB or 2048 × 2048 pixels (16 MiB once decoded) is no real one.
 */
export const THUMBNAIL_BYTE_LIMIT = 2 * 1024 * 1024;
const THUMBNAIL_PIXEL_LIMIT = 2048 * 2048;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const IHDR = [0x49, 0x48, 0x44, 0x52];

const be16 = (bytes: Uint8Array, at: number) => (bytes[at]! << 8) | bytes[at + 1]!;
const be32 = (bytes: Uint8Array, at: number) => be16(bytes, at) * 65536 + be16(bytes, at + 2);
const startsWith = (bytes: Uint8Array, at: number, expected: readonly number[]) => expected.every((byte, i) => bytes[at + i] === byte);

// Start-of-frame markers: every 0xC0-0xCF but the tables (C4, CC) and the reserved C8.
const isFrame = (marker: number) => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

/** A JPEG's frame size, found the way the decoder finds it: garbage and stuffed zeros between segments are skipped. */
function jpegSize(bytes: Uint8Array): { width: number; height: number } | null {
  let at = 2;
  for (;;) {
    while (at < bytes.length && bytes[at] !== 0xff) at++;
    while (at < bytes.length && bytes[at] === 0xff) at++;
    if (at >= bytes.length) return null;
    const marker = bytes[at++]!;
    if (marker === 0x00 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker === 0xd8 || marker === 0xd9 || marker === 0xda) return null;
    if (at + 7 > bytes.length) return null;
    if (isFrame(marker)) return { height: be16(bytes, at + 3), width: be16(bytes, at + 5) };
    at += be16(bytes, at);
  }
}

/** Width and height as the header of a PNG or JPEG file states them; null for anything else. */
function imageSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (startsWith(bytes, 0, PNG_SIGNATURE) && startsWith(bytes, 12, IHDR) && bytes.length >= 24) return { width: be32(bytes, 16), height: be32(bytes, 20) };
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return jpegSize(bytes);
  return null;
}

/** Why a thumbnail is refused, or null when it may be decoded. */
function thumbnailRefusal(bytes: Uint8Array): string | null {
  const size = imageSize(bytes);
  if (!size) return 'not a PNG or JPEG file';
  if (size.width * size.height > THUMBNAIL_PIXEL_LIMIT) return `${size.width}×${size.height} pixels`;
  return null;
}

/** The thumbnail an answer carries, or null when it is past the limits or not a PNG or JPEG file. */
export async function readThumbnail(response: Response): Promise<Blob | null> {
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = await readBytes(response, THUMBNAIL_BYTE_LIMIT);
  } catch (error) {
    if (!(error instanceof BodyTooLargeError)) throw error;
    logger.warn(`[thumbnails] refused a thumbnail of over ${THUMBNAIL_BYTE_LIMIT} bytes`);
    return null;
  }
  const refusal = thumbnailRefusal(bytes);
  if (refusal) {
    logger.warn(`[thumbnails] refused a thumbnail: ${refusal}`);
    return null;
  }
  return new Blob([bytes], { type: response.headers.get('Content-Type') ?? '' });
}

const LIMIT = 100;

/** Object URLs (or null for "no thumbnail") by key; the oldest goes first and its URL is released. */
export class ThumbnailCache {
  private readonly entries = new Map<string, string | null>();

  constructor(private readonly release: (url: string) => void = (url) => URL.revokeObjectURL(url)) {}

  has(key: string): boolean {
    return this.entries.has(key);
  }

  get(key: string): string | null | undefined {
    return this.entries.get(key);
  }

  set(key: string, url: string | null): void {
    const old = this.entries.get(key);
    if (old && old !== url) this.release(old);
    this.entries.delete(key);
    this.entries.set(key, url);
    while (this.entries.size > LIMIT) {
      const [oldest, oldestUrl] = this.entries.entries().next().value as [string, string | null];
      this.entries.delete(oldest);
      if (oldestUrl) this.release(oldestUrl);
    }
  }
}

/** The cache key: a file re-uploaded under its old name has a new modified time, so a new key. */
export const thumbnailKey = (baseUrl: string, filename: string, modified: number) => `${baseUrl}|${filename}|${modified}`;

/** Metadata and thumbnail reads of one file list in flight at once. */
export const THUMBNAIL_READS_PARALLEL = 4;
/** A read that timed out (or failed) is tried once more, never again. */
export const THUMBNAIL_READ_RETRIES = 1;

export interface ThumbnailSource {
  getFileMetadata(filename: string, options?: RequestOptions): Promise<Result<{ thumbnails: { width: number | null; relativePath: string }[] }>>;
  getBlob(path: string, options?: RequestOptions, read?: (response: Response) => Promise<Blob | null>): Promise<Result<Blob | null>>;
}

/**
 * Reads a file's metadata, then its widest thumbnail, each as a task of
 * `reads`, and caches the image's object URL under `key`: null when the file
 * has none, the image is missing (404) or refused by `readThumbnail`, nothing
 * on any other failure. The
 * image read goes to the front of the line, so a row that started finishes
 * before further rows start. Aborting `signal` takes the reads off the line or
 * stops them.
 */
export async function loadThumbnail(source: ThumbnailSource, reads: TaskQueue, cache: ThumbnailCache, filename: string, key: string, signal: AbortSignal): Promise<void> {
  const options = { maxRetries: THUMBNAIL_READ_RETRIES, signal };
  const metadata = await reads.run(() => source.getFileMetadata(filename, options), { signal });
  if (!metadata.success) return;
  const best = widestThumbnail(metadata.data.thumbnails);
  if (!best) return cache.set(key, null);
  const image = await reads.run(() => source.getBlob(thumbnailPath(filename, best.relativePath), options, readThumbnail), { signal, urgent: true });
  if (image.success) cache.set(key, image.data && URL.createObjectURL(image.data));
}
