// Moonraker's print job queue: queued files with their age, start and pause,
// adding files from the printer and removing jobs.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Input, Spinner, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePolling } from '../hooks/usePolling';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { canStart, queueAge, queueableFiles, queueStatusOf, removeJobsPath, type QueueStatus } from './jobQueue';

const POLL_MS = 5000;
const STATES: Record<string, { key: string; colour: string }> = {
  ready: { key: 'jobQueue.ready', colour: 'var(--color-success)' },
  loading: { key: 'jobQueue.loading', colour: 'var(--color-info)' },
  paused: { key: 'jobQueue.paused', colour: 'var(--color-caution)' },
};

export default function JobQueuePanel() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const { embedded } = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const [status, setStatus] = useState<QueueStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [search, setSearch] = useState('');
  const [files, setFiles] = useState<string[] | null>(null);

  const load = useCallback(async () => {
    const result = await client.get('/server/job_queue/status', { maxRetries: 0 });
    if (result.success) {
      setStatus(queueStatusOf(result.data));
      setError(null);
    } else setError(result.error || t('jobQueue.errorLoadQueue'));
  }, [client, t]);
  usePolling(load, POLL_MS);
  useEffect(() => {
    if (!adding) return;
    let live = true;
    void client.listFiles().then((result) => live && setFiles(result.success ? result.data.map((file) => file.filename) : []));
    return () => {
      live = false;
    };
  }, [adding, client]);

  const act = async (name: string, path: string, method: string, fallback: string, body?: unknown) => {
    setBusy(name);
    const result = method === 'DELETE' ? await client.request(path, { method: 'DELETE' }, { maxRetries: 0 }) : await client.post(path, body, { maxRetries: 0 });
    setBusy(null);
    if (!result.success) setError(result.error || t(fallback));
    await load();
  };

  const jobs = status?.jobs ?? [];
  const state = status?.state ?? '';
  const label = STATES[state] ? t(STATES[state]!.key) : state;
  const shownFiles = queueableFiles(files ?? [], search);

  return (
    <div className={embedded ? 'flex flex-col gap-2 p-3 text-xs' : 'flex max-w-[960px] flex-col gap-3 p-1 text-xs'} data-testid="tab-jobs">
      <div className="flex flex-wrap items-center gap-2">
        {!embedded && (
          <>
            <span className="text-sm font-medium">{t('jobQueue.printQueue')}</span>
            <span className="text-muted-foreground">{jobs.length}</span>
            {state && (
              <span
                aria-label={`${t('jobQueue.printQueue')}: ${label}`}
                className="rounded-full px-2 py-0.5"
                style={{ color: STATES[state]?.colour ?? 'var(--color-idle)', background: 'rgba(255,255,255,0.06)' }}
              >
                {label}
              </span>
            )}
          </>
        )}
        <div className="ml-auto flex gap-1">
          {canStart(state) ? (
            <Button
              size="xs"
              disabled={!canControl || !jobs.length || busy !== null}
              onClick={() => void act('start', '/server/job_queue/start', 'POST', 'jobQueue.errorStartQueue')}
              data-testid="queue-start"
            >
              {busy === 'start' && <Spinner size="sm" />} {t('jobQueue.startQueue')}
            </Button>
          ) : (
            <Button
              size="xs"
              variant="outline"
              disabled={!canControl || busy !== null}
              onClick={() => void act('pause', '/server/job_queue/pause', 'POST', 'jobQueue.errorPauseQueue')}
              data-testid="queue-pause"
            >
              {busy === 'pause' && <Spinner size="sm" />} {t('jobQueue.pause')}
            </Button>
          )}
          <Button size="xs" variant="outline" disabled={!canControl} onClick={() => setAdding((value) => !value)} data-testid="queue-add">
            {t('jobQueue.addFile')}
          </Button>
          <Button
            size="xs"
            variant="destructive"
            disabled={!canControl || !jobs.length || busy !== null}
            data-testid="queue-clear"
            onClick={async () => {
              if (await confirm({ title: t('jobQueue.clearQueue'), message: t('jobQueue.clearConfirm', { count: jobs.length }), confirmLabel: t('jobQueue.clear'), danger: true }))
                await act('clear', removeJobsPath(jobs.map((job) => job.jobId)), 'DELETE', 'jobQueue.errorClearQueue');
            }}
          >
            {t('jobQueue.clearQueue')}
          </Button>
          <Button size="xs" variant="ghost" title={t('jobQueue.refreshQueue')} aria-label={t('jobQueue.refreshQueue')} onClick={() => void load()}>
            ⟳
          </Button>
        </div>
      </div>
      {adding && (
        <div className="flex flex-col gap-1 rounded-lg border border-white/10 p-2" data-testid="queue-files">
          <Input autoFocus value={search} placeholder={t('jobQueue.searchFiles')} onChange={(event) => setSearch(event.target.value)} />
          {files === null ? (
            <Spinner size="sm" />
          ) : !shownFiles.length ? (
            <span className="text-muted-foreground">{t(files.length ? 'jobQueue.filesNotFound' : 'jobQueue.noGcodeFiles')}</span>
          ) : (
            shownFiles.map((name) => (
              <button
                key={name}
                type="button"
                className="rounded px-2 py-1 text-left hover:bg-white/5"
                onClick={() => {
                  setAdding(false);
                  setSearch('');
                  void act('enqueue', '/server/job_queue/job', 'POST', 'jobQueue.errorEnqueue', { filenames: [name] });
                }}
              >
                {name}
              </button>
            ))
          )}
        </div>
      )}
      {error && <p className="text-red-400">{error}</p>}
      {!status && !error ? (
        <p className="flex items-center gap-2 text-muted-foreground">
          <Spinner size="sm" /> {t('jobQueue.loadingQueue')}
        </p>
      ) : !jobs.length ? (
        <p className="text-muted-foreground">{t('jobQueue.emptyQueue')}</p>
      ) : (
        <ol className="flex flex-col gap-1">
          {jobs.map((job, index) => {
            const added = new Date(job.timeAdded * 1000);
            return (
              <li key={job.jobId} className="flex items-center gap-2 rounded-lg border border-white/10 px-2 py-1.5" data-testid={`queued-${job.jobId}`}>
                <span className="w-6 text-muted-foreground">{index + 1}.</span>
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate">{job.filename}</span>
                  <span className="text-[10px] text-muted-foreground">
                    {t('jobQueue.added')} {added.toLocaleDateString(i18n.language, { day: '2-digit', month: '2-digit' })}{' '}
                    {added.toLocaleTimeString(i18n.language, { hour: '2-digit', minute: '2-digit' })} · {queueAge(job.timeInQueue)}
                  </span>
                </span>
                <Button
                  size="icon-xs"
                  variant="ghost"
                  aria-label={`${t('jobQueue.remove')}: ${job.filename}`}
                  disabled={!canControl || busy !== null}
                  onClick={async () => {
                    if (
                      await confirm({
                        title: t('jobQueue.removeFromQueue'),
                        message: t('jobQueue.removeConfirm', { filename: job.filename }),
                        confirmLabel: t('jobQueue.remove'),
                        danger: true,
                      })
                    )
                      await act(`remove-${job.jobId}`, removeJobsPath([job.jobId]), 'DELETE', 'jobQueue.errorRemoveJob');
                  }}
                >
                  {busy === `remove-${job.jobId}` ? <Spinner size="sm" /> : '✕'}
                </Button>
              </li>
            );
          })}
        </ol>
      )}
      {dialog}
    </div>
  );
}
