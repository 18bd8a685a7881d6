// What the library upload control shows: the stage, the share done, whether
// the upload can be cancelled, and the text of a failure.
import { httpStatusOf, serverMessageOf } from '../../services/hub/errors';
import type { UploadProgress } from '../../services/gcode/client';

export const STARTING_PROGRESS: UploadProgress = { sha256: '', stage: 'hashing', done: 0, total: 0 };

export function progressDisplay(progress: UploadProgress): { stageKey: string; percent: number | null; cancellable: boolean } {
  return {
    stageKey: `printFiles.library.stage.${progress.stage}`,
    percent: progress.total > 0 ? Math.min(100, Math.round((progress.done / progress.total) * 100)) : null,
    cancellable: progress.sha256 !== '',
  };
}

export function uploadFailureText(error: unknown, t: (key: string) => string): string {
  const status = httpStatusOf(error);
  if (status === 404 || status === 503) return t('printFiles.library.unavailable');
  return serverMessageOf(error, t('printFiles.library.notUploaded'));
}
