// The printer page's print history: statistics, the job list and the job
// details dialog with its paired timelapse.
import { RefreshCw } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Button, Card, cn, formatDuration } from '../kit';
import { useMoonraker } from '../printer/moonraker/MoonrakerProvider';
import { jobStatusKey } from './history';
import { JobDetailsDialog } from './JobDetailsDialog';
import { jobColour, longDateTime } from './jobLook';
import { pairRecordingsWithJobs, type TimelapseRecording } from './timelapse';
import { TimelapsePlayer } from './TimelapsePlayer';
import { usePrintHistory, type HistoryJob } from './usePrintHistory';
import { useTimelapseFiles } from './useTimelapseFiles';

export function HistoryTab() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const history = usePrintHistory(50);
  const files = useTimelapseFiles(client);
  const [open, setOpen] = useState<HistoryJob | null>(null);
  const [playing, setPlaying] = useState<TimelapseRecording | null>(null);
  const pairing = useMemo(() => pairRecordingsWithJobs(files.recordings, history.jobs), [files.recordings, history.jobs]);
  const { stats } = history;
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="history-tab">
      <div className="flex items-center gap-2">
        <h2 className="text-lg">{t('pp.historyTitle')}</h2>
        <span className="text-xs text-muted-foreground" data-testid="history-stats">
          {t('pp.historyStats', { total: stats.totalJobs, rate: Math.round(stats.successRate * 100) })}
        </span>
        <Button size="icon-xs" variant="ghost" className="ml-auto" aria-label={t('common.refresh')} onClick={() => void history.refresh()}>
          <RefreshCw size={14} />
        </Button>
      </div>
      {history.error && <Alert variant="destructive">{history.error}</Alert>}
      {history.isLoading ? (
        <p className="text-sm text-muted-foreground">{t('pp.historyLoading')}</p>
      ) : history.jobs.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('pp.historyEmpty')}</p>
      ) : (
        history.jobs.map((job) => (
          <button key={job.jobId} type="button" className="flex items-center gap-3 rounded-md p-2 text-left hover:bg-white/5" onClick={() => setOpen(job)} data-testid="history-row" data-job={job.jobId}>
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm">{job.filename}</span>
              <span className="text-xs text-muted-foreground">
                {longDateTime(job.startTime)} · {formatDuration(job.printDuration)}
              </span>
            </span>
            <span className={cn('text-xs', jobColour(job.status))}>{t(jobStatusKey(job.status))}</span>
          </button>
        ))
      )}
      <JobDetailsDialog
        open={open !== null}
        job={open}
        recording={open ? (pairing.recordingByJobId.get(open.jobId) ?? null) : null}
        onClose={() => setOpen(null)}
        onWatch={() => {
          const recording = open ? (pairing.recordingByJobId.get(open.jobId) ?? null) : null;
          setOpen(null);
          setPlaying(recording);
        }}
      />
      <TimelapsePlayer open={playing !== null} recording={playing} job={playing ? (pairing.jobByBase.get(playing.base) ?? null) : null} onClose={() => setPlaying(null)} />
    </Card>
  );
}
