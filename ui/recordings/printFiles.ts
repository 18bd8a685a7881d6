// Print-file helpers the recordings, report and review screens share: G-code
// extensions, safe file names, date stamps, thumbnail paths, layer counts and
// the native download / save-bytes paths.
import { invoke, isBackendAvailable, listen } from '../framework';

export const GCODE_EXTENSIONS = ['.gcode', '.gco', '.g'] as const;

/** The name without its last extension; a leading dot does not count. */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** `name` without a final G-code extension (any case). */
export function stripGcodeExtension(name: string): string {
  const lower = name.toLowerCase();
  const extension = GCODE_EXTENSIONS.find((ext) => lower.endsWith(ext) && name.length > ext.length);
  return extension ? name.slice(0, name.length - extension.length) : name;
}

const SAFE_NAME_LIMIT = 120;
const UNSAFE_RUN = /[:*?"<>|\u0000-\u001f\u007f]+/g;

/** A file name safe on every desktop: unsafe runs become "_", at most 120 characters keeping a short extension. */
export function safeFileName(name: string, fallback: string): string {
  const last = name.split(/[/\\]/).pop() ?? '';
  const cleaned = last.replace(UNSAFE_RUN, '_').trim();
  if (!cleaned || cleaned === '.' || cleaned === '..') return fallback;
  if (cleaned.length <= SAFE_NAME_LIMIT) return cleaned;
  const extension = /\.[A-Za-z0-9]{1,8}$/.exec(cleaned)?.[0] ?? '';
  return cleaned.slice(0, SAFE_NAME_LIMIT - extension.length) + extension;
}

const two = (n: number) => String(n).padStart(2, '0');

/** YYYY-MM-DD_HH-MM in local time. */
export function dateStamp(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_${two(date.getHours())}-${two(date.getMinutes())}`;
}

export const encodePathParts = (path: string) => path.split('/').map(encodeURIComponent).join('/');

/** The Moonraker path of a G-code file's thumbnail. */
export function thumbnailPath(filename: string, relativePath: string): string {
  const slash = filename.lastIndexOf('/');
  const folder = slash < 0 ? '' : filename.slice(0, slash + 1);
  return `/server/files/gcodes/${encodePathParts(folder + relativePath)}`;
}

/** The highest layer number of a list of points (0 for none). */
export function layerStats(points: readonly { layer: number }[]): number {
  let highest = 0;
  for (const point of points) if (point.layer > highest) highest = point.layer;
  return highest;
}

export interface DownloadTarget {
  url: string;
  authToken: string | null;
  apiKey: string | null;
}

export type SaveOutcome = 'saved' | 'cancelled';

interface DownloadProgressEvent {
  downloadId?: unknown;
  done?: unknown;
  total?: unknown;
}

/** Downloads `target` to a place the user picks, reporting {done, total}. */
export async function downloadFile(options: {
  target: DownloadTarget;
  suggestedName: string;
  onProgress?: (progress: { done: number; total: number }) => void;
}): Promise<SaveOutcome> {
  const { target, suggestedName, onProgress } = options;
  if (!isBackendAvailable()) {
    const link = document.createElement('a');
    const separator = target.url.includes('?') ? '&' : '?';
    link.href = target.authToken ? `${target.url}${separator}access_token=${encodeURIComponent(target.authToken)}` : target.url;
    link.download = suggestedName;
    link.click();
    return 'saved';
  }
  const downloadId = crypto.randomUUID();
  const unlisten = await listen<DownloadProgressEvent>('file-download://progress', ({ payload }) => {
    if (payload.downloadId !== downloadId) return;
    onProgress?.({ done: Number(payload.done) || 0, total: Number(payload.total) || 0 });
  });
  try {
    const saved = await invoke<string | null>('download_to_file', {
      url: target.url,
      suggestedName,
      downloadId,
      authToken: target.authToken,
      apiKey: target.apiKey,
    });
    return saved === null ? 'cancelled' : 'saved';
  } finally {
    unlisten();
  }
}

/** Offers `bytes` for saving under `suggestedName`. */
export async function saveBytes(options: { bytes: Uint8Array; suggestedName: string; mimeType: string }): Promise<SaveOutcome> {
  const { bytes, suggestedName, mimeType } = options;
  if (!isBackendAvailable()) {
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
    const link = document.createElement('a');
    link.href = url;
    link.download = suggestedName;
    link.click();
    URL.revokeObjectURL(url);
    return 'saved';
  }
  const saved = await invoke<string | null>('save_bytes_to_file', bytes, { headers: { 'Save-File-Name': encodeURIComponent(suggestedName) } });
  return saved === null ? 'cancelled' : 'saved';
}
