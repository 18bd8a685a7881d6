// A timelapse preview image as an object URL, fetched through the client's
// preview queue; released and aborted when the path, flag or client change.
import { useEffect, useState } from 'react';
import { readBlob } from '../hub/boundedBody';
import type { MoonrakerClient } from '../printers/moonraker/client';
import { previewQueueOf } from './previewQueue';
import { timelapseFileUrl } from './timelapse';

/** Fetches a preview's bytes through the client's queue; null for anything but a 2xx answer. */
export async function fetchPreviewBytes(client: MoonrakerClient, path: string, options: { urgent?: boolean; signal?: AbortSignal } = {}): Promise<Blob | null> {
  try {
    return await previewQueueOf(client).run(async () => {
      const response = await client.fetch(timelapseFileUrl(path), { signal: options.signal });
      return response.ok ? await readBlob(response) : null;
    }, options);
  } catch {
    return null;
  }
}

export function usePreviewImage(client: MoonrakerClient, path: string | null, visible: boolean, urgent = false): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!path || !visible) return;
    const controller = new AbortController();
    let objectUrl: string | null = null;
    void fetchPreviewBytes(client, path, { urgent, signal: controller.signal }).then((blob) => {
      if (!blob || controller.signal.aborted) return;
      objectUrl = URL.createObjectURL(blob);
      setUrl(objectUrl);
    });
    return () => {
      controller.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      setUrl(null);
    };
  }, [client, path, visible, urgent]);
  return url;
}
