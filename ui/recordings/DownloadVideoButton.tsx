// Downloads a printer video to a place the user picks, with its progress.
import { Download } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Spinner } from '../kit';
import { downloadToFile, type DownloadTarget } from '../services/gcode/fileDownload';

// A page with its own error box passes `onFailure`; without it the button
// says beside itself that the download failed.
export function DownloadVideoButton({ target, fileName, onFailure }: { target: DownloadTarget; fileName: string; onFailure?: (failure: unknown) => void }) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const running = useRef(false);

  const start = async () => {
    if (running.current) return;
    running.current = true;
    setFailed(false);
    setProgress({ done: 0, total: 0 });
    try {
      await downloadToFile({ target, suggestedName: fileName, onProgress: (done, total) => setProgress({ done, total: total ?? 0 }) });
    } catch (failure) {
      console.error('[recordings] не удалось скачать ролик:', failure);
      if (onFailure) onFailure(failure);
      else setFailed(true);
    } finally {
      running.current = false;
      setProgress(null);
    }
  };

  const label = progress === null ? t('pp.download') : progress.total > 0 ? `${Math.min(100, Math.round((progress.done / progress.total) * 100))}%` : t('pp.downloadingFile');
  return (
    <span className="inline-flex items-center gap-2">
      <Button variant="outline" size="xs" disabled={progress !== null} onClick={() => void start()} data-testid="download-video">
        {progress === null ? <Download size={14} /> : <Spinner size="sm" />}
        {label}
      </Button>
      {failed && <span className="text-xs text-destructive">{t('pp.downloadFailed', { name: fileName })}</span>}
    </span>
  );
}
