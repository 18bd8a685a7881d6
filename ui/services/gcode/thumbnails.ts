// Thumbnail paths of printer files, the process-wide cache of their object
// URLs, and their loading: a few reads of one list at a time, so that the
// printer answers a command between them.
import type { TaskQueue } from '../../kit/taskQueue';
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
  getBlob(path: string, options?: RequestOptions): Promise<Result<Blob | null>>;
}

/**
 * Reads a file's metadata, then its widest thumbnail, each as a task of
 * `reads`, and caches the image's object URL under `key`: null when the file
 * has none or the image is missing (404), nothing on any other failure. The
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
  const image = await reads.run(() => source.getBlob(thumbnailPath(filename, best.relativePath), options), { signal, urgent: true });
  if (image.success) cache.set(key, image.data && URL.createObjectURL(image.data));
}
