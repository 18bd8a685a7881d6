// Downloads of printer files and saving of bytes: through the backend's
// native save dialog in the application window, as a browser download else.
import { invoke, isBackendAvailable, listen } from '../../framework';
import { toError } from '../hub/errors';

export interface DownloadTarget {
  url: string;
  authToken: string | null;
  apiKey: string | null;
}

export type SaveAnswer = 'saved' | 'cancelled';

const OBJECT_URL_LIFETIME_MS = 10_000;

function clickLink(href: string, name: string): void {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/** The link of a plain-browser download: the token rides in the query, as the browser cannot set headers. */
export function browserDownloadUrl(target: DownloadTarget): string {
  if (!target.authToken) return target.url;
  return `${target.url}${target.url.includes('?') ? '&' : '?'}access_token=${encodeURIComponent(target.authToken)}`;
}

export async function downloadToFile({
  target,
  suggestedName,
  onProgress,
}: {
  target: DownloadTarget;
  suggestedName: string;
  onProgress?: (done: number, total: number | null) => void;
}): Promise<SaveAnswer> {
  if (!isBackendAvailable()) {
    clickLink(browserDownloadUrl(target), suggestedName);
    return 'saved';
  }
  const downloadId = crypto.randomUUID();
  const unlisten = await listen<{ downloadId: string; done: number; total: number | null }>('file-download://progress', (event) => {
    if (event.payload.downloadId === downloadId) onProgress?.(event.payload.done, event.payload.total);
  });
  try {
    const answer = await invoke('download_to_file', { url: target.url, suggestedName, downloadId, authToken: target.authToken, apiKey: target.apiKey });
    return answer === null ? 'cancelled' : 'saved';
  } catch (error) {
    throw toError(error);
  } finally {
    unlisten();
  }
}

export async function saveBytesToFile({
  bytes,
  suggestedName,
  mimeType = 'application/octet-stream',
}: {
  bytes: Uint8Array;
  suggestedName: string;
  mimeType?: string;
}): Promise<SaveAnswer> {
  if (!isBackendAvailable()) {
    const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
    clickLink(url, suggestedName);
    setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
    return 'saved';
  }
  try {
    const answer = await invoke('save_bytes_to_file', bytes, { headers: { 'Save-File-Name': encodeURIComponent(suggestedName) } });
    return answer === null ? 'cancelled' : 'saved';
  } catch (error) {
    throw toError(error);
  }
}
