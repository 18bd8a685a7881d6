// The player of one timelapse recording, with its job, download and delete.
import { useTranslation } from 'react-i18next';
import { Button, formatBytes, formatUnixTime } from '../kit';
import { VideoPlayerModal } from '../miravell/VideoPlayerModal';
import { timelapseSource } from '../miravell/archive';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { DownloadVideoButton } from './DownloadVideoButton';
import { materialFromFilename, materialFromMetadata } from '../services/recordings/material';
import { safeFileName } from '../services/gcode/fileName';
import { timelapseFileUrl, type TimelapseRecording } from '../services/recordings/timelapse';
import type { HistoryJob } from './usePrintHistory';
import { usePreviewImage } from '../services/recordings/usePreviewImage';
import { usePrinterPage } from './usePrinterPage';

export interface TimelapsePlayerProps {
  open: boolean;
  recording: TimelapseRecording | null;
  job: HistoryJob | null;
  onClose: () => void;
  onOpenJob?: () => void;
  onDelete?: () => void;
  onNext?: () => void;
}

export function TimelapsePlayer({ open, recording, job, onClose, onOpenJob, onDelete, onNext }: TimelapsePlayerProps) {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { printerId } = usePrinterPage();
  const poster = usePreviewImage(client, open ? (recording?.posterPath ?? null) : null, open, true);
  if (!recording) return null;
  const src = recording.videoPath ? client.authorizedUrl(timelapseFileUrl(recording.videoPath)) : null;
  const name = safeFileName(recording.videoPath ?? '', 'timelapse.mp4');
  const material = materialFromMetadata(job?.metadata?.filamentType) ?? (recording.gcodeName ? materialFromFilename(recording.gcodeName) : null);
  return (
    <VideoPlayerModal
      open={open}
      title={recording.videoPath ?? recording.posterPath ?? recording.base}
      meta={`${formatBytes(recording.size, i18n.language)} · ${formatUnixTime(recording.modified, i18n.language)}`}
      src={src}
      poster={poster}
      emptyMessage={t('pp.timelapseRenderIncomplete')}
      failedMessage={t('pp.timelapsePlaybackFailed')}
      failedHint={t('pp.timelapsePlaybackFailedHint')}
      onClose={onClose}
      onNext={onNext}
      annotationSource={printerId ? timelapseSource(printerId, recording) : null}
      annotationMaterial={material}
      actions={
        <>
          {job && onOpenJob && (
            <Button size="xs" variant="outline" onClick={onOpenJob}>
              {t('pp.timelapseOpenJob')}
            </Button>
          )}
          {recording.videoPath && <DownloadVideoButton target={client.nativeRequest(timelapseFileUrl(recording.videoPath))} fileName={name} />}
          {onDelete && (
            <Button size="xs" variant="destructive" onClick={onDelete}>
              {t('pp.delete')}
            </Button>
          )}
        </>
      }
    />
  );
}
