// The printer page's timelapse tab: the plugin's settings and rendering, its
// videos with previews and their print jobs, the player and job details.
import { RefreshCw, Settings } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Badge, Button, Card, Spinner, useConfirm } from '../kit';
import { usePrinterLabels } from '../miravell/useLabelsList';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { JobDetailsDialog } from './JobDetailsDialog';
import { pairRecordingsWithJobs, type TimelapseRecording } from '../services/recordings/timelapse';
import { TimelapsePlayer } from './TimelapsePlayer';
import { TimelapseRow } from './TimelapseRow';
import { usePrintHistory, type HistoryJob } from './usePrintHistory';
import { usePrinterPage } from './usePrinterPage';
import { useTimelapseFiles } from './useTimelapseFiles';

interface PluginSettings {
  enabled?: boolean;
  mode?: string;
  autorender?: boolean;
  output_framerate?: number;
}

const HISTORY = { limit: 2000, sinceDays: 126 };
const RENDER_WAIT_MS = 5000;

const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error && failure.message ? failure.message : fallback);

export function TimelapseTab({ embedded = false }: { embedded?: boolean }) {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { printerId } = usePrinterPage();
  const files = useTimelapseFiles(client);
  const history = usePrintHistory(HISTORY);
  const labels = usePrinterLabels(printerId);
  const { dialog, confirm } = useConfirm();
  const [settings, setSettings] = useState<PluginSettings | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [rendering, setRendering] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [playing, setPlaying] = useState<TimelapseRecording | null>(null);
  const [jobOpen, setJobOpen] = useState<HistoryJob | null>(null);

  useEffect(() => {
    if (!files.available) return;
    let current = true;
    client
      .fetch('/machine/timelapse/settings')
      .then(async (response) => {
        if (!current || !response.ok) return;
        const body = (await response.json()) as { result?: PluginSettings };
        if (current) setSettings(body.result ?? null);
      })
      .catch(() => current && setSettings(null));
    return () => {
      current = false;
    };
  }, [client, files.available]);

  const pairing = useMemo(() => pairRecordingsWithJobs(files.recordings, history.jobs), [files.recordings, history.jobs]);

  const postSettings = async (body: PluginSettings, fallback: string) => {
    try {
      const response = await client.fetch('/machine/timelapse/settings', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      setSettings((now) => ({ ...now, ...body }));
      setActionError(null);
    } catch (failure) {
      setActionError(messageOf(failure, t(fallback)));
    }
  };
  const render = async () => {
    setRendering(true);
    try {
      const response = await client.fetch('/machine/timelapse/render', { method: 'POST' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      setTimeout(() => {
        setRendering(false);
        void files.refresh();
      }, RENDER_WAIT_MS);
    } catch (failure) {
      setActionError(messageOf(failure, t('pp.renderError')));
      setRendering(false);
    }
  };
  const remove = async (recording: TimelapseRecording) => {
    const path = recording.videoPath ?? recording.posterPath;
    if (!path) return;
    const confirmed = await confirm({ title: t('pp.deleteVideo'), message: t('pp.deleteVideoConfirm', { name: path }), confirmLabel: t('pp.delete'), danger: true });
    if (!confirmed) return;
    setDeleting(path);
    try {
      await files.remove(path);
      setActionError(null);
    } catch (failure) {
      setActionError(messageOf(failure, t('pp.deleteError')));
    } finally {
      setDeleting(null);
    }
  };

  if (files.available === null) {
    return (
      <div className="flex items-center gap-2 p-6 text-sm" data-testid="timelapse-checking">
        <Spinner size="sm" /> {t('pp.checkingTimelapse')}
      </div>
    );
  }
  if (!files.available) {
    return (
      <Card className="flex flex-col items-start gap-2 p-6" data-testid="timelapse-not-installed">
        {!embedded && <h2 className="text-lg">Timelapse</h2>}
        <p>{t('pp.timelapseNotInstalled')}</p>
        <p className="text-sm text-muted-foreground">{t('pp.timelapseInstallHint')}</p>
        <Button size="sm" variant="outline" onClick={files.recheck} data-testid="timelapse-check-again">
          {t('pp.checkAgain')}
        </Button>
      </Card>
    );
  }

  const recordings = files.recordings;
  const nextAfter = (current: TimelapseRecording) => recordings.slice(recordings.indexOf(current) + 1).find((item) => item.videoPath) ?? null;
  const errorText = files.error ? t(files.error) : actionError;
  return (
    <div className="flex flex-col gap-4" data-testid="timelapse-tab">
      {!embedded && (
        <Card className="flex flex-col gap-3 p-4">
          <div className="flex items-center gap-3">
            <h2 className="text-lg">Timelapse</h2>
            <Badge data-testid="timelapse-enabled">{t(settings?.enabled ? 'pp.on' : 'pp.off')}</Badge>
            <span className="ml-auto flex gap-2">
              <Button size="xs" variant="outline" disabled={rendering} onClick={() => void render()} data-testid="timelapse-render">
                {rendering ? t('pp.rendering') : 'Render'}
              </Button>
              <Button size="xs" variant="ghost" aria-label={t('pp.settings')} onClick={() => setSettingsOpen((open) => !open)} data-testid="timelapse-settings">
                <Settings size={14} />
              </Button>
            </span>
          </div>
          {settingsOpen && (
            <dl className="grid grid-cols-[auto_1fr] items-center gap-x-4 gap-y-2 text-sm" data-testid="timelapse-settings-panel">
              <dt>{t('pp.enabled')}</dt>
              <dd>
                <Button size="xs" variant="outline" onClick={() => void postSettings({ enabled: !settings?.enabled }, 'pp.settingsUpdateError')} data-testid="timelapse-toggle">
                  {t(settings?.enabled ? 'pp.turnOff' : 'pp.turnOn')}
                </Button>
              </dd>
              <dt>{t('pp.mode')}</dt>
              <dd className="flex gap-2">
                {(
                  [
                    ['layermacro', t('pp.byLayers')],
                    ['hyperlapse', 'Hyperlapse'],
                  ] as const
                ).map(([mode, label]) => (
                  <Button key={mode} size="xs" variant={settings?.mode === mode ? 'default' : 'outline'} onClick={() => void postSettings({ mode }, 'pp.modeUpdateError')}>
                    {label}
                  </Button>
                ))}
              </dd>
              <dt>{t('pp.autorender')}</dt>
              <dd>{t(settings?.autorender ? 'pp.yes' : 'pp.no')}</dd>
              <dt>FPS</dt>
              <dd>{settings?.output_framerate ?? '—'}</dd>
            </dl>
          )}
        </Card>
      )}
      <Card className="flex flex-col gap-2 p-4">
        <div className="flex items-center gap-2">
          <h3 className="text-base">{t('pp.recordings')}</h3>
          <Badge>{recordings.length}</Badge>
          <Button size="icon-xs" variant="ghost" className="ml-auto" aria-label={t('common.refresh')} onClick={() => void files.refresh()}>
            <RefreshCw size={14} />
          </Button>
        </div>
        {errorText && (
          <Alert variant="destructive" data-testid="timelapse-error">
            {errorText}
          </Alert>
        )}
        {files.loading && recordings.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('pp.loadingVideos')}</p>
        ) : recordings.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('pp.noRecords')}</p>
        ) : (
          recordings.map((recording) => {
            const job = pairing.jobByBase.get(recording.base) ?? null;
            const id = recording.videoPath ?? recording.base;
            return (
              <TimelapseRow
                key={recording.base}
                client={client}
                recording={recording}
                job={job}
                verdict={labels.labelFor('moonraker', id, `${recording.modified}:${recording.size}`)}
                deleting={deleting === (recording.videoPath ?? recording.posterPath)}
                onOpen={() => setPlaying(recording)}
                onOpenJob={() => setJobOpen(job)}
                onDelete={() => void remove(recording)}
                onDownloadFailed={(failure) => setActionError(messageOf(failure, t('pp.videoLoadError')))}
              />
            );
          })
        )}
      </Card>
      <TimelapsePlayer
        open={playing !== null}
        recording={playing}
        job={playing ? (pairing.jobByBase.get(playing.base) ?? null) : null}
        onClose={() => setPlaying(null)}
        onOpenJob={() => {
          const job = playing ? (pairing.jobByBase.get(playing.base) ?? null) : null;
          setPlaying(null);
          setJobOpen(job);
        }}
        onDelete={() => {
          const recording = playing;
          setPlaying(null);
          if (recording) void remove(recording);
        }}
        onNext={playing && nextAfter(playing) ? () => setPlaying(nextAfter(playing)) : undefined}
      />
      <JobDetailsDialog
        open={jobOpen !== null}
        job={jobOpen}
        recording={jobOpen ? (pairing.recordingByJobId.get(jobOpen.jobId) ?? null) : null}
        onClose={() => setJobOpen(null)}
        onWatch={() => {
          const recording = jobOpen ? (pairing.recordingByJobId.get(jobOpen.jobId) ?? null) : null;
          setJobOpen(null);
          setPlaying(recording);
        }}
      />
      {dialog}
    </div>
  );
}
