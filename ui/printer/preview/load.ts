// What the print preview shows while the running file's toolpath loads.
import type { FileLoad } from '../../gcode/preview/useFileLoad';

/** Files over this size are not downloaded for the preview; their thumbnail stands in. */
export const PREVIEW_DOWNLOAD_LIMIT = 30 * 1024 * 1024;

export type PreviewState = 'none' | 'loading' | 'ready' | 'too-large' | 'refused' | 'error';

export function previewState(load: Pick<FileLoad, 'loading' | 'model' | 'error' | 'tooLarge' | 'refused'>, filename: string): PreviewState {
  if (!filename) return 'none';
  if (load.model) return 'ready';
  if (load.tooLarge) return 'too-large';
  if (load.refused) return 'refused';
  if (load.error !== null) return 'error';
  return 'loading';
}
