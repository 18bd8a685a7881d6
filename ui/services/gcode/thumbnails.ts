// Thumbnail paths of printer files and the process-wide cache of their
// object URLs.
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
