// A printer file's thumbnail, fetched once per file version and kept in the
// process-wide cache; a file icon while there is none.
import { FileCode2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { MoonrakerClient } from '../../services/printers/moonraker/client';
import { thumbnailKey, thumbnailPath, ThumbnailCache, widestThumbnail } from '../../services/gcode/thumbnails';

const cache = new ThumbnailCache();
const inFlight = new Map<string, Promise<void>>();

async function loadThumbnail(client: MoonrakerClient, filename: string, key: string): Promise<void> {
  const metadata = await client.getFileMetadata(filename);
  if (!metadata.success) return;
  const best = widestThumbnail(metadata.data.thumbnails);
  if (!best) return cache.set(key, null);
  const response = await client.fetch(thumbnailPath(filename, best.relativePath));
  if (response.status === 404) return cache.set(key, null);
  if (!response.ok) return;
  cache.set(key, URL.createObjectURL(await response.blob()));
}

export function FileThumbnail({ client, filename, modified, size }: { client: MoonrakerClient; filename: string; modified: number; size: number }) {
  const key = thumbnailKey(client.url, filename, modified);
  const [url, setUrl] = useState<string | null>(() => cache.get(key) ?? null);

  useEffect(() => {
    let current = true;
    if (cache.has(key)) {
      setUrl(cache.get(key) ?? null);
      return;
    }
    let running = inFlight.get(key);
    if (!running) {
      running = loadThumbnail(client, filename, key)
        .catch(() => undefined)
        .finally(() => inFlight.delete(key));
      inFlight.set(key, running);
    }
    void running.then(() => {
      if (current) setUrl(cache.get(key) ?? null);
    });
    return () => {
      current = false;
    };
  }, [client, filename, key]);

  return (
    <div className="flex shrink-0 items-center justify-center overflow-hidden rounded-[10px] bg-primary/10" style={{ width: size, height: size }}>
      {url ? <img src={url} alt="" className="h-full w-full object-cover" /> : <FileCode2 className="h-1/2 w-1/2 text-accent-purple" aria-hidden="true" />}
    </div>
  );
}
