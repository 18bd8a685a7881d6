// The production page's "Upload G-code" button: picks a file, uploads it to
// the library through the backend and follows its progress.
import { Upload } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../kit/Button';
import { Spinner } from '../../kit/Spinner';
import { logger } from '../../framework/logger';
import { pickGcodeFile } from '../../services/gcode/staging';
import { cancelGcodeUpload, listenGcodeUploadProgress, uploadGcodeAsset, type UploadOutcome, type UploadProgress } from '../../services/gcode/client';
import { progressDisplay, STARTING_PROGRESS, uploadFailureText } from './uploadControl';

export interface LibraryUploadControlProps {
  token: string | null;
  disabled?: boolean;
  onUploaded: (outcome: UploadOutcome) => void;
}

export function LibraryUploadControl({ token, disabled = false, onUploaded }: LibraryUploadControlProps) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState<UploadProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listenGcodeUploadProgress((event) => {
      if (running.current) setProgress(event);
    }).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const start = async () => {
    setError(null);
    let path: string | null;
    try {
      path = await pickGcodeFile();
    } catch (failure) {
      logger.warn('[library] диалог выбора файла не открылся:', failure);
      return;
    }
    if (path === null) return;
    running.current = true;
    setProgress(STARTING_PROGRESS);
    try {
      onUploaded(await uploadGcodeAsset(path, token));
    } catch (failure) {
      logger.warn('[library] загрузка не удалась:', failure);
      setError(uploadFailureText(failure, t));
    } finally {
      running.current = false;
      setProgress(null);
    }
  };

  const shown = progress ? progressDisplay(progress) : null;
  return (
    <div className="flex flex-col items-start gap-1.5" data-testid="library-upload">
      <Button variant="tint-blue" size="compact" disabled={!token || progress !== null || disabled} onClick={() => void start()}>
        {progress ? <Spinner size="sm" label={t(shown!.stageKey)} /> : <Upload className="h-4 w-4" aria-hidden="true" />}
        {t('printFiles.library.upload')}
      </Button>
      {progress && shown && (
        <div className="flex items-center gap-2 text-[12px] text-muted-foreground" role="status">
          <span>{t(shown.stageKey)}</span>
          {shown.percent !== null && <span className="tabular-nums">{shown.percent}%</span>}
          {shown.cancellable && (
            <Button variant="link" size="xs" onClick={() => void cancelGcodeUpload(progress.sha256)}>
              {t('printFiles.library.cancel')}
            </Button>
          )}
        </div>
      )}
      {error && <p className="text-[12px] text-destructive">{error}</p>}
    </div>
  );
}
