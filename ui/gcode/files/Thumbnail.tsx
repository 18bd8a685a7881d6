// A printer file's thumbnail, read while its row is on screen and kept in the
// process-wide cache; a file icon while there is none, and for a thumbnail
// refused by its size (kept as none, so it is neither decoded nor asked
// again). A row that leaves the screen (or a tab that closes) cancels its reads.
import { FileCode2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { TaskQueue } from '../../kit/taskQueue';
import { useVisible } from '../../kit/useVisible';
import type { MoonrakerClient } from '../../services/printers/moonraker/client';
import { loadThumbnail, thumbnailKey, ThumbnailCache } from '../../services/gcode/thumbnails';

const cache = new ThumbnailCache();

export function FileThumbnail({ client, reads, filename, modified, size }: { client: MoonrakerClient; reads: TaskQueue; filename: string; modified: number; size: number }) {
  const key = thumbnailKey(client.url, filename, modified);
  const { ref, visible } = useVisible<HTMLDivElement>();
  const [url, setUrl] = useState<string | null>(() => cache.get(key) ?? null);

  useEffect(() => {
    if (cache.has(key)) {
      setUrl(cache.get(key) ?? null);
      return;
    }
    if (!visible) return;
    const controller = new AbortController();
    void loadThumbnail(client, reads, cache, filename, key, controller.signal)
      .catch(() => undefined)
      .then(() => {
        if (!controller.signal.aborted) setUrl(cache.get(key) ?? null);
      });
    return () => controller.abort();
  }, [client, reads, filename, key, visible]);

  return (
    <div ref={ref} className="flex shrink-0 items-center justify-center overflow-hidden rounded-[10px] bg-primary/10" style={{ width: size, height: size }}>
      {url ? <img src={url} alt="" className="h-full w-full object-cover" /> : <FileCode2 className="h-1/2 w-1/2 text-accent-purple" aria-hidden="true" />}
    </div>
  );
}
