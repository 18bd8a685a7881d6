// One timelapse recording in the tab's list.
import { Film, Play, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button, cn, formatBytes, formatUnixTime, Spinner } from '../kit';
import { useVisible } from '../kit/useVisible';
import { VerdictBadge } from '../miravell/VerdictBadge';
import type { MoonrakerClient } from '../services/printers/moonraker/client';
import { DownloadVideoButton } from './DownloadVideoButton';
import { jobColour, shortDate } from './jobLook';
import { safeFileName } from '../services/gcode/fileName';
import { timelapseFileUrl, type TimelapseRecording } from '../services/recordings/timelapse';
import type { HistoryJob } from './usePrintHistory';
import { usePreviewImage } from '../services/recordings/usePreviewImage';

export interface TimelapseRowProps {
  client: MoonrakerClient;
  recording: TimelapseRecording;
  job: HistoryJob | null;
  verdict: string | null;
  deleting: boolean;
  onOpen: () => void;
  onOpenJob: () => void;
  onDelete: () => void;
  onDownloadFailed: (failure: unknown) => void;
}

export function TimelapseRow({ client, recording, job, verdict, deleting, onOpen, onOpenJob, onDelete, onDownloadFailed }: TimelapseRowProps) {
  const { t, i18n } = useTranslation();
  const { ref, visible } = useVisible<HTMLDivElement>();
  const preview = usePreviewImage(client, recording.posterPath, visible);
  const path = recording.videoPath ?? recording.posterPath ?? recording.base;
  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      className="flex cursor-pointer items-center gap-3 rounded-md p-2 hover:bg-white/5"
      onClick={onOpen}
      data-testid="timelapse-row"
      data-base={recording.base}
    >
      <span className="relative flex h-9 w-16 shrink-0 items-center justify-center overflow-hidden rounded bg-white/5">
        {preview ? <img src={preview} alt="" className="h-full w-full object-cover" data-testid="timelapse-preview" /> : <Film size={16} className="text-muted-foreground" />}
        {recording.videoPath && <Play size={14} className="absolute text-white drop-shadow" />}
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm">{path}</div>
        {job ? (
          <button
            type="button"
            className={cn('truncate text-xs underline-offset-2 hover:underline', jobColour(job.status))}
            onClick={(event) => {
              event.stopPropagation();
              onOpenJob();
            }}
            data-testid="timelapse-job"
          >
            {job.filename} · {shortDate(job.startTime)}
          </button>
        ) : (
          !recording.videoPath && (
            <span className="text-xs text-amber-300" data-testid="render-incomplete">
              {t('pp.timelapseRenderIncomplete')}
            </span>
          )
        )}
        <div className="text-xs text-muted-foreground">
          {formatBytes(recording.size, i18n.language)} · {formatUnixTime(recording.modified, i18n.language)}
        </div>
      </div>
      <VerdictBadge verdict={verdict} />
      <span className="flex gap-1" onClick={(event) => event.stopPropagation()}>
        {recording.videoPath && (
          <DownloadVideoButton
            target={client.nativeRequest(timelapseFileUrl(recording.videoPath))}
            fileName={safeFileName(recording.videoPath, 'timelapse.mp4')}
            onFailure={onDownloadFailed}
          />
        )}
        <Button size="xs" variant="destructive" aria-label={t('pp.delete')} disabled={deleting} onClick={onDelete} data-testid="timelapse-delete">
          {deleting ? <Spinner size="sm" /> : <Trash2 size={14} />}
        </Button>
      </span>
    </div>
  );
}
