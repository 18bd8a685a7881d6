// One print job: status, facts, thumbnail, progress until it stopped, the
// layer view, its timelapse and the entry to the print report.
import { CheckCircle2, CircleX, Clock3, Layers, PauseCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Badge, Button, cn, Dialog, DialogContent, DialogTitle, formatDuration, formatFilamentLength, formatNumber } from '../kit';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { ReportDialog } from '../report/ReportDialog';
import { jobStatusKey, progressUntilStop } from '../services/recordings/history';
import { jobColour, longDateTime } from './jobLook';
import { LayerView } from './LayerView';
import { thumbnailPath } from '../services/gcode/thumbnails';
import type { TimelapseRecording } from '../services/recordings/timelapse';
import type { HistoryJob } from './usePrintHistory';
import { usePrinterPage } from './usePrinterPage';

export interface JobDetailsDialogProps {
  open: boolean;
  job: HistoryJob | null;
  recording: TimelapseRecording | null;
  onClose: () => void;
  onReprint?: (filename: string) => void;
  onWatch?: () => void;
  displayName?: string;
  reprintDisabled?: boolean;
}

type Thumb = { url: string; bytes: Uint8Array };

function largestThumbnail(thumbnails: readonly { width: number | null; relativePath: string }[] | undefined): { width: number | null; relativePath: string } | null {
  return [...(thumbnails ?? [])].filter((item) => item.relativePath).sort((a, b) => (b.width ?? 0) - (a.width ?? 0))[0] ?? null;
}

function StatusIcon({ status }: { status: string }) {
  const Icon = status === 'completed' ? CheckCircle2 : status === 'cancelled' ? PauseCircle : status === 'in_progress' ? Clock3 : CircleX;
  return <Icon size={20} className={jobColour(status)} />;
}

export function JobDetailsDialog({ open, job, recording, onClose, onReprint, onWatch, displayName, reprintDisabled }: JobDetailsDialogProps) {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { identity } = usePrinterPage();
  const [thumb, setThumb] = useState<Thumb | null>(null);
  const [layers, setLayers] = useState(false);
  const [report, setReport] = useState(false);

  useEffect(() => {
    if (!open || !job) return;
    let current = true;
    let url: string | null = null;
    (async () => {
      let chosen = largestThumbnail(job.metadata?.thumbnails);
      if (!job.metadata?.thumbnails?.length) {
        const meta = await client.getFileMetadata(job.filename);
        chosen = meta.success ? largestThumbnail(meta.data.thumbnails) : null;
      }
      if (!chosen) return null;
      const response = await client.fetch(thumbnailPath(job.filename, chosen.relativePath));
      if (!response.ok) return null;
      return new Uint8Array(await response.arrayBuffer());
    })()
      .catch(() => null)
      .then((bytes) => {
        if (!current || !bytes) return;
        url = URL.createObjectURL(new Blob([bytes as BlobPart]));
        setThumb({ url, bytes });
      });
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
      setThumb(null);
      setLayers(false);
      setReport(false);
    };
  }, [open, job, client]);

  if (!job) return null;
  const running = job.status === 'in_progress';
  const progress = progressUntilStop(job);
  const meta = job.metadata;
  const title = displayName || job.filename;
  const duration = (seconds: number) => (running && !seconds ? '—' : formatDuration(seconds));
  const facts: [string, string][] = [
    [t('pp.jobStart'), longDateTime(job.startTime)],
    [t('pp.jobEnd'), longDateTime(job.endTime)],
    [t('pp.printTime'), duration(job.printDuration)],
    [t('pp.totalTime'), duration(job.totalDuration)],
  ];
  if (job.filamentUsed > 0) facts.push([t('pp.filament'), formatFilamentLength(job.filamentUsed, i18n.language)]);
  if (meta?.estimatedTime) facts.push([t('pp.estimate'), formatDuration(meta.estimatedTime)]);
  const chips = [
    meta?.layerHeight ? `${t('pp.layer')}: ${meta.layerHeight} ${t('pp.mm')}` : null,
    meta?.objectHeight ? `${t('pp.height')}: ${formatNumber(meta.objectHeight, 1, i18n.language)} ${t('pp.mm')}` : null,
    meta?.filamentTotal ? `${t('pp.filamentFile')}: ${formatNumber(meta.filamentTotal / 1000, 1, i18n.language)} ${t('pp.meters')}` : null,
    meta?.slicer ? `${t('pp.slicer')}: ${meta.slicer}` : null,
  ].filter((chip): chip is string => chip !== null);

  return (
    <>
      <Dialog open={open && !report} onOpenChange={(next) => !next && onClose()}>
        <DialogContent size={layers ? 'wide' : 'lg'} aria-label={t('pp.jobLabel', { name: title })} data-testid="job-details">
          <div className="flex max-h-[85vh] flex-col gap-4 overflow-y-auto p-6">
            <header className="flex items-center gap-3">
              <StatusIcon status={job.status} />
              <div className="min-w-0 flex-1">
                <DialogTitle className="truncate text-lg">{title}</DialogTitle>
                <span className={cn('text-sm', jobColour(job.status))} data-testid="job-status">
                  {t(jobStatusKey(job.status))}
                </span>
              </div>
            </header>
            <div className={cn('grid gap-4', layers && 'lg:grid-cols-2')}>
              <div className="flex flex-col gap-4">
                {thumb && (
                  <img src={thumb.url} alt="" className={cn('self-center object-contain', layers ? 'w-full' : 'max-h-[200px] max-w-[300px]')} data-testid="job-thumbnail" />
                )}
                {progress !== null && (
                  <div className="flex flex-col gap-1" data-testid="job-progress">
                    <div className="flex justify-between text-xs">
                      <span>{t('pp.progressToStop')}</span>
                      <span>{formatNumber(progress * 100, 1, i18n.language)}%</span>
                    </div>
                    <div className="h-1.5 rounded-full bg-white/10">
                      <div className="h-full rounded-full bg-destructive" style={{ width: `${progress * 100}%` }} />
                    </div>
                  </div>
                )}
                <dl className="grid grid-cols-2 gap-2 text-sm">
                  {facts.map(([label, value]) => (
                    <div key={label}>
                      <dt className="text-xs text-muted-foreground">{label}</dt>
                      <dd>{value}</dd>
                    </div>
                  ))}
                </dl>
                {chips.length > 0 && (
                  <div className="flex flex-wrap gap-2">
                    {chips.map((chip) => (
                      <Badge key={chip}>{chip}</Badge>
                    ))}
                  </div>
                )}
                <div className="flex flex-wrap gap-2">
                  <Button size="sm" disabled={running} title={running ? t('report.unavailableRunning') : undefined} onClick={() => setReport(true)} data-testid="report-button">
                    {t('report.button')}
                  </Button>
                  {recording && onWatch && (
                    <Button size="sm" variant="outline" onClick={onWatch}>
                      {t('pp.timelapseWatch')}
                    </Button>
                  )}
                  {!layers && (
                    <Button size="sm" variant="outline" onClick={() => setLayers(true)} data-testid="show-layers">
                      <Layers size={14} /> {t('pp.showGcodeLayers')}
                    </Button>
                  )}
                  {onReprint && (
                    <Button
                      size="sm"
                      variant="outline"
                      disabled={reprintDisabled}
                      onClick={() => {
                        onReprint(job.filename);
                        onClose();
                      }}
                    >
                      {t('pp.reprint')}
                    </Button>
                  )}
                </div>
              </div>
              {layers && <LayerView client={client} filename={job.filename} progress={progress} completed={job.status === 'completed'} />}
            </div>
          </div>
        </DialogContent>
      </Dialog>
      {report && <ReportDialog job={job} identity={identity} thumbnail={thumb?.bytes ?? null} posterPath={recording?.posterPath ?? null} onClose={() => setReport(false)} />}
    </>
  );
}
