// Checks of a video chosen from the computer and its recording identity.
import type { Source } from '../services/recordings/review';
import { sha256OfFile } from '../services/gcode/sha256';

export const LOCAL_VIDEO_LIMIT = 256 * 1024 * 1024;
export const LOCAL_VIDEO_ACCEPT = 'video/mp4,video/webm,video/quicktime,.m4v';

/** The translation key refusing the file, or null when it may be opened. */
export function localVideoRefusal(file: { name: string; size: number }): string | null {
  if (file.size > LOCAL_VIDEO_LIMIT) return 'miravell.fileLimit';
  if (!/\.(?:mp4|webm|mov|m4v)$/i.test(file.name)) return 'miravell.fileType';
  return null;
}

export async function localVideoSource(file: File): Promise<Source> {
  const sha256 = await sha256OfFile(file);
  return { kind: 'file', printerId: '', recordingId: file.name, version: String(file.size), title: file.name, sha256 };
}
