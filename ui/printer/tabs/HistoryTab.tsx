// What the printer has printed: statistics, a 17-week calendar with a day
// panel, the success trend, top files, all-time totals and the job list.
import { Video } from 'lucide-react';
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../services/session/AuthProvider';
import { useManualStartGuard } from '../../gcode/print/useManualStartGuard';
import { Button, cn, formatDuration, formatFilamentLength, formatNumber, Input, Spinner, useConfirm } from '../../kit';
import { jobStatusKey } from '../../services/recordings/history';
import { JobDetailsDialog } from '../../recordings/JobDetailsDialog';
import { pairRecordingsWithJobs, type TimelapseRecording } from '../../services/recordings/timelapse';
import { TimelapsePlayer } from '../../recordings/TimelapsePlayer';
import { usePrintHistory, type HistoryJob } from '../../recordings/usePrintHistory';
import { useTimelapseFiles } from '../../recordings/useTimelapseFiles';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { useHubDeviceId, usePrinterNameContext } from '../../services/printers/page/contexts';
import { FILAMENT_PRICE_EVENT, filamentCost, GRAMS_PER_MM, readFilamentPrice } from '../../services/production/filamentCost';
import {
  calendarGrid,
  calendarLevel,
  calendarMove,
  dayBuckets,
  dayFraction,
  filterJobs,
  historyStats,
  LEVEL_COLOURS,
  successRate,
  successTrend,
  topFiles,
  type CalendarCell,
  type ListFilter,
} from './historyStats';
import { orderTitleOf, wantsOrderTitle } from './historyOrderTitle';

const SINCE_DAYS = 126;
const statusIcon = (status: string) => (status === 'completed' ? ['✓', 'text-green-400'] : status === 'cancelled' ? ['⚠', 'text-amber-300'] : ['✗', 'text-red-400']);

function usePricePerKg() {
  const [price, setPrice] = useState(readFilamentPrice);
  useEffect(() => {
    const update = () => setPrice(readFilamentPrice());
    window.addEventListener(FILAMENT_PRICE_EVENT, update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener(FILAMENT_PRICE_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return price;
}

// The opened job's production order title, shown only while what it was read for is current.
function useOrderTitle(job: HistoryJob | null, token: string | null, deviceId: number | null): string | undefined {
  const { t } = useTranslation();
  const jobId = job?.jobId ?? null;
  const filename = job?.filename ?? '';
  const id = jobId === null ? null : JSON.stringify([token, deviceId, jobId, filename]);
  const [found, setFound] = useState<{ id: string; title: string | null } | null>(null);
  useEffect(() => {
    if (id === null || jobId === null) return;
    const key = { token, deviceId, jobId, filename };
    if (!wantsOrderTitle(key)) return;
    let current = true;
    void orderTitleOf(key, t).then((title) => {
      if (current) setFound({ id, title });
    });
    return () => {
      current = false;
    };
  }, [id, jobId, token, deviceId, filename, t]);
  return found !== null && found.id === id ? (found.title ?? undefined) : undefined;
}

export default function HistoryTab() {
  const { t, i18n } = useTranslation();
  const { embedded } = useDashboardEmbed();
  const { client } = useMoonraker();
  const { authToken } = useAuth();
  const history = usePrintHistory({ sinceDays: SINCE_DAYS });
  const files = useTimelapseFiles(client);
  const pairing = useMemo(() => pairRecordingsWithJobs(files.recordings, history.jobs), [files.recordings, history.jobs]);
  const hubDeviceId = useHubDeviceId();
  const { guard, dialog: guardDialog, checking } = useManualStartGuard({ hubDeviceId, token: authToken || null, printerName: usePrinterNameContext().name });
  const price = usePricePerKg();
  const { confirm, dialog } = useConfirm();
  const [opened, setOpened] = useState<HistoryJob | null>(null);
  const orderTitle = useOrderTitle(opened, authToken || null, hubDeviceId);
  const [playing, setPlaying] = useState<TimelapseRecording | null>(null);
  const [reprintError, setReprintError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [focused, setFocused] = useState<CalendarCell | null>(null);
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<ListFilter>('all');
  const [deleting, setDeleting] = useState<string | null>(null);
  const language = i18n.language || 'en';
  const now = Date.now();

  const buckets = useMemo(() => dayBuckets(history.jobs), [history.jobs]);
  const grid = useMemo(() => calendarGrid(buckets, now), [buckets, now]);
  const stats = useMemo(() => historyStats(buckets, now, price), [buckets, now, price]);
  const trend = useMemo(() => successTrend(buckets, now), [buckets, now]);
  const top = useMemo(() => topFiles(history.jobs), [history.jobs]);
  const maxPrints = Math.max(0, ...buckets.map((bucket) => bucket.prints));
  const latest =
    [...grid]
      .reverse()
      .flatMap((week) => [...week].reverse())
      .find((day) => day && day.prints > 0)?.dateKey ?? null;
  const day = grid.flat().find((cell) => cell?.dateKey === (selected ?? latest)) ?? null;
  const cellOf = (dateKey: string | null): CalendarCell | null => {
    for (const [week, days] of grid.entries()) {
      const row = days.findIndex((cell) => cell?.dateKey === dateKey);
      if (row >= 0) return { week, row };
    }
    return null;
  };
  const lastCell = (): CalendarCell => {
    const week = grid.length - 1;
    return { week, row: grid[week]!.filter(Boolean).length - 1 };
  };
  const tabStop = focused ?? cellOf(selected ?? latest) ?? lastCell();
  const onCalendarKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!tabStop) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      const cell = grid[tabStop.week]?.[tabStop.row];
      if (cell) setSelected(cell.dateKey);
      return;
    }
    const next = calendarMove(grid, tabStop, event.key);
    if (!next) return;
    event.preventDefault();
    setFocused(next);
    event.currentTarget.querySelector<HTMLButtonElement>(`[data-cell="${next.week}-${next.row}"]`)?.focus();
  };
  const weekdays = Array.from({ length: 7 }, (_, row) => new Date(2024, 0, 1 + row).toLocaleDateString(language, { weekday: 'short' }));
  const monthLabel = (column: number) => {
    const first = grid[column]?.[0];
    const previous = grid[column - 1]?.[0];
    if (!first) return '';
    const month = new Date(first.dateMs).getMonth();
    return column === 0 || (previous && new Date(previous.dateMs).getMonth() !== month) ? new Date(first.dateMs).toLocaleDateString(language, { month: 'short' }) : '';
  };
  const shown = filterJobs(history.jobs, search, filter);
  const kg = (grams: number) => t('pp.reportsKilograms', { kg: formatNumber(grams / 1000, 2, language) });
  const time = (seconds: number) => new Date(seconds * 1000).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit' });

  const recordingOf = (job: HistoryJob | null) => (job ? (pairing.recordingByJobId.get(job.jobId) ?? null) : null);
  const reprint = async (filename: string) => {
    if (!(await guard())) return;
    setReprintError(null);
    const started = await client.startPrint(filename);
    if (!started.success) setReprintError(t('pp.printStartFailed', { name: filename }));
  };

  const remove = async (job: HistoryJob) => {
    if (!(await confirm({ title: t('pp.historyDeleteTitle'), message: t('pp.historyDeleteConfirm', { name: job.filename }), confirmLabel: t('pp.delete'), danger: true }))) return;
    setDeleting(job.jobId);
    await history.deleteJob(job.jobId);
    setDeleting(null);
  };

  const list = (
    <section className="flex flex-col gap-2" data-testid="history-list">
      <div className="flex flex-wrap items-center gap-2">
        {!embedded && <span className="text-sm font-medium">{t('pp.history')}</span>}
        <span className="rounded bg-white/10 px-1.5">{shown.length}</span>
        <Button size="xs" variant="ghost" className="ml-auto" onClick={() => void history.refresh()}>
          {t('common.refresh')}
        </Button>
      </div>
      <div className="flex flex-wrap gap-2">
        <Input className="flex-1" value={search} placeholder={t('pp.historySearchPlaceholder')} onChange={(event) => setSearch(event.target.value)} data-testid="history-search" />
        {(['all', 'completed', 'failed'] as const).map((value) => (
          <Button key={value} size="xs" variant={filter === value ? 'default' : 'ghost'} aria-pressed={filter === value} onClick={() => setFilter(value)}>
            {t(value === 'all' ? 'pp.historyFilterAll' : value === 'completed' ? 'pp.historyFilterSuccessful' : 'pp.historyFilterErrors')}
          </Button>
        ))}
      </div>
      {!shown.length ? (
        <p className="text-muted-foreground">{t(history.jobs.length ? 'pp.historyNoMatches' : 'pp.historyEmpty')}</p>
      ) : (
        <ul className={cn('flex flex-col gap-1 overflow-auto', !embedded && 'max-h-[calc(100vh-400px)]')}>
          {shown.map((job) => {
            const [icon, tone] = statusIcon(job.status);
            return (
              <li
                key={job.jobId}
                className="flex cursor-pointer items-center gap-3 rounded-lg border border-white/10 px-3 py-1.5 hover:bg-white/5"
                onClick={() => setOpened(job)}
                data-testid="history-row"
                data-job={job.jobId}
              >
                <span className={tone}>{icon}</span>
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="flex items-center gap-1.5 truncate">
                    {job.filename}
                    {recordingOf(job) && <Video size={12} className="shrink-0 text-accent" aria-label={t('pp.timelapseBadge')} />}
                  </span>
                  <span className="text-[10px] text-muted-foreground">
                    {job.startTime
                      ? `${new Date(job.startTime * 1000).toLocaleDateString(language, { day: '2-digit', month: '2-digit', year: '2-digit' })} ${time(job.startTime)}`
                      : '—'}{' '}
                    · {t(jobStatusKey(job.status))}
                  </span>
                </span>
                <span className="text-muted-foreground">
                  {t('pp.historyTime')} {formatDuration(job.printDuration)}
                </span>
                {job.filamentUsed > 0 && (
                  <span className="text-muted-foreground">
                    {t('pp.historyFilament')} {formatFilamentLength(job.filamentUsed, language)}
                  </span>
                )}
                <Button
                  size="icon-xs"
                  variant="ghost"
                  title={t('pp.historyDeleteTitle')}
                  aria-label={t('pp.historyDeleteTitle')}
                  disabled={deleting !== null}
                  onClick={(event) => {
                    event.stopPropagation();
                    void remove(job);
                  }}
                  data-testid={`history-delete-${job.jobId}`}
                >
                  {deleting === job.jobId ? <Spinner size="sm" /> : '✕'}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );

  const banners = (
    <>
      {history.error && <p className="text-red-400">{history.error}</p>}
      {reprintError && (
        <p className="cursor-pointer text-red-400" onClick={() => setReprintError(null)} data-testid="history-reprint-error">
          {reprintError}
        </p>
      )}
    </>
  );
  const modals = (
    <>
      <JobDetailsDialog
        open={opened !== null}
        job={opened}
        recording={recordingOf(opened)}
        displayName={orderTitle}
        onClose={() => setOpened(null)}
        onReprint={(filename) => void reprint(filename)}
        reprintDisabled={checking}
        onWatch={() => {
          setPlaying(recordingOf(opened));
          setOpened(null);
        }}
      />
      <TimelapsePlayer open={playing !== null} recording={playing} job={playing ? (pairing.jobByBase.get(playing.base) ?? null) : null} onClose={() => setPlaying(null)} />
      {dialog}
      {guardDialog}
    </>
  );

  if (embedded)
    return (
      <div className="flex flex-col gap-2 p-3 text-xs" data-testid="tab-history">
        {banners}
        {history.isLoading ? <p className="text-muted-foreground">{t('common.loading')}</p> : list}
        {modals}
      </div>
    );

  const rate = Math.round(stats.successRate * 100);
  const points = trend.values.map((value, index) => `${4 + (index / 13) * 272},${60 - value * 56}`).join(' ');
  return (
    <div className="flex flex-col gap-4 p-1 text-xs" data-testid="tab-history">
      {banners}
      {history.isLoading && <p className="text-muted-foreground">{t('common.loading')}</p>}
      <div className="grid grid-cols-2 gap-2 md:grid-cols-5" data-testid="history-stats">
        {[
          [
            t('pp.reportsPrints'),
            String(stats.prints),
            stats.printsDelta ? (
              <span className={stats.printsDelta > 0 ? 'text-green-400' : 'text-red-400'} title={t('pp.reportsVsPrev')}>
                {stats.printsDelta > 0 ? `↑ +${stats.printsDelta}%` : `↓ ${stats.printsDelta}%`}
              </span>
            ) : null,
          ],
          [t('pp.reportsSuccess'), `${rate}%`, null],
          [t('pp.reportsPrintTime'), formatDuration(stats.printTimeSec), null],
          [t('pp.reportsFilament'), `${kg(stats.filamentG)}${stats.cost !== null ? ` · ≈ ${Math.round(stats.cost)} ₽` : ''}`, null],
          [t('pp.reportsActiveDays'), String(stats.activeDays), null],
        ].map(([label, value, extra], index) => (
          <div key={index} className="flex flex-col gap-1 rounded-xl border border-white/10 bg-white/[0.03] p-3">
            <span className="text-muted-foreground">{label}</span>
            <span className={cn('text-lg font-medium', index === 1 && (stats.successRate > 0.8 ? 'text-green-400' : stats.successRate > 0.5 ? 'text-amber-300' : 'text-red-400'))}>
              {value}
            </span>
            {extra}
          </div>
        ))}
      </div>
      <div className="grid gap-4 md:grid-cols-[1.4fr_1fr]">
        <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4">
          <span className="text-sm font-medium">{t('pp.reportsActivity')}</span>
          <div className="flex flex-col gap-[3px]" data-testid="history-calendar" onKeyDown={onCalendarKey}>
            <div className="flex gap-[3px] pl-8 text-[10px] text-muted-foreground">
              {grid.map((_, column) => (
                <span key={column} className="w-[16px] overflow-visible whitespace-nowrap">
                  {monthLabel(column)}
                </span>
              ))}
            </div>
            <div className="flex gap-[3px]">
              <div className="flex w-7 flex-col gap-[3px] text-[10px] text-muted-foreground">
                {weekdays.map((name, row) => (
                  <span key={row} className="h-[16px] leading-[16px]">
                    {row % 2 === 0 ? name : ''}
                  </span>
                ))}
              </div>
              {grid.map((week, column) => (
                <div key={column} className="flex flex-col gap-[3px]">
                  {week.map((cell, row) => {
                    if (!cell) return <span key={row} className="h-[16px] w-[16px]" />;
                    const label = `${new Date(cell.dateMs).toLocaleDateString(language, { day: '2-digit', month: 'short' })} · ${cell.prints}${cell.failed ? ` (✗${cell.failed})` : ''}`;
                    const isTabStop = tabStop?.week === column && tabStop.row === row;
                    return (
                      <button
                        key={row}
                        type="button"
                        aria-label={label}
                        title={label}
                        tabIndex={isTabStop ? 0 : -1}
                        data-cell={`${column}-${row}`}
                        data-date={cell.dateKey}
                        className={cn(
                          'relative h-[16px] w-[16px] rounded-[3px] outline-none transition-transform hover:scale-125',
                          'focus-visible:ring-2 focus-visible:ring-white',
                          (selected ?? latest) === cell.dateKey && 'ring-2 ring-accent',
                        )}
                        style={{ background: LEVEL_COLOURS[calendarLevel(cell.prints, maxPrints)] }}
                        onFocus={() => setFocused({ week: column, row })}
                        onClick={() => setSelected(cell.dateKey)}
                      >
                        {cell.failed > 0 && <span className="absolute right-0 top-0 h-1 w-1 rounded-full bg-red-500" />}
                      </button>
                    );
                  })}
                </div>
              ))}
            </div>
          </div>
        </section>
        <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="history-day">
          {!day ? (
            <p className="text-muted-foreground">{t('pp.reportsSelectDay')}</p>
          ) : !day.prints ? (
            <p className="text-muted-foreground">{t('pp.reportsNoPrints')}</p>
          ) : (
            <>
              <span className="block text-sm font-medium first-letter:uppercase">
                {new Date(day.dateMs).toLocaleDateString(language, { weekday: 'long', day: 'numeric', month: 'long' })}
              </span>
              <span>
                <span className="text-green-400">✓ {day.completed}</span> {day.failed > 0 && <span className="text-red-400">✗ {day.failed}</span>}{' '}
                {day.inProgress > 0 && <span className="text-sky-400">◌ {day.inProgress}</span>}
              </span>
              <span className="text-muted-foreground">
                {t('pp.reportsPrintTime')} {formatDuration(day.printSec)} · {t('pp.reportsFilament')} {formatFilamentLength(day.filamentMm, language)} ·{' '}
                {t('pp.reportsGrams', { g: Math.round(day.filamentMm * GRAMS_PER_MM) })} · {t('pp.reportsSuccess')}{' '}
                {day.completed + day.failed ? `${Math.round(successRate(day.completed, day.failed) * 100)}%` : '—'}
                {price ? ` · ${t('pp.reportsCost')} ≈ ${Math.round(filamentCost(day.filamentMm * GRAMS_PER_MM, price) ?? 0)} ₽` : ''}
              </span>
              <span className="text-muted-foreground">{t('pp.reportsTimeline')}</span>
              <div className="relative h-5 rounded bg-white/5" data-testid="history-hours">
                {day.jobs.map((job) => (
                  <span
                    key={job.jobId}
                    className={cn(
                      'absolute top-0 h-full w-[3px] rounded-sm',
                      job.status === 'completed' ? 'bg-green-400' : job.status === 'cancelled' ? 'bg-amber-300' : 'bg-red-400',
                    )}
                    style={{ left: `calc(${dayFraction(job.startTime) * 100}% - 1.5px)` }}
                    title={`${time(job.startTime)} · ${job.filename}`}
                    data-testid="history-hour-mark"
                  />
                ))}
              </div>
              <div className="flex justify-between text-[10px] text-muted-foreground">
                {['00', '06', '12', '18', '24'].map((hour) => (
                  <span key={hour}>{hour}</span>
                ))}
              </div>
              <ul className="flex flex-col gap-1">
                {day.jobs.map((job) => (
                  <li key={job.jobId} className="flex cursor-pointer gap-2 hover:text-white" onClick={() => setOpened(job)}>
                    <span className={statusIcon(job.status)[1]}>{statusIcon(job.status)[0]}</span>
                    <span className="flex-1 truncate">{job.filename}</span>
                    <span className="text-muted-foreground">
                      {formatDuration(job.printDuration)} · {time(job.startTime)}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      </div>
      <div className="grid gap-4 md:grid-cols-[2fr_1fr]">
        <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4">
          <span className="flex justify-between">
            <span className="text-sm font-medium">{t('pp.reportsSuccessTrend')}</span>
            {trend.average !== null && (
              <span className="text-muted-foreground">
                {t('pp.reportsAvg')} {Math.round(trend.average * 100)}%
              </span>
            )}
          </span>
          <svg viewBox="0 0 280 64" className="h-16 w-full" preserveAspectRatio="none">
            <defs>
              <linearGradient id="trend-fill" x1="0" x2="0" y1="0" y2="1">
                <stop offset="0" style={{ stopColor: 'var(--color-accent)' }} stopOpacity="0.35" />
                <stop offset="1" style={{ stopColor: 'var(--color-accent)' }} stopOpacity="0" />
              </linearGradient>
            </defs>
            <polygon points={`4,60 ${points} 276,60`} fill="url(#trend-fill)" />
            <polyline points={points} fill="none" className="stroke-accent" strokeWidth="2" />
          </svg>
        </section>
        <section className="flex flex-col gap-1 rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="history-top">
          <span className="text-sm font-medium">{t('pp.historyTopFiles')}</span>
          {!top.length ? (
            <p className="text-muted-foreground">{t('pp.historyNoData')}</p>
          ) : (
            top.map((file, index) => (
              <span key={file.filename} className="flex items-center gap-2">
                <span className="text-muted-foreground">{index + 1}.</span>
                <span className="w-28 truncate">{file.filename}</span>
                <span className="h-1.5 flex-1 rounded bg-white/10">
                  <span className="block h-full rounded bg-primary" style={{ width: `${(file.count / top[0]!.count) * 100}%` }} />
                </span>
                <span>{file.count}×</span>
              </span>
            ))
          )}
        </section>
      </div>
      {history.totals && history.totals.totalJobs > 0 && (
        <section className="grid grid-cols-2 gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4 md:grid-cols-4" data-testid="history-totals">
          <span className="col-span-full text-sm font-medium">{t('pp.historyAllTime')}</span>
          <span>
            {t('pp.historyTotalJobs')} <strong>{history.totals.totalJobs}</strong>
          </span>
          <span>
            {t('pp.historyTotalTime')} <strong>{formatDuration(history.totals.totalPrintTime)}</strong>
          </span>
          <span>
            {t('pp.historyLongestPrint')} <strong>{formatDuration(history.totals.longestPrint)}</strong>
          </span>
          <span>
            {t('pp.historyFilamentUsed')} <strong>{formatFilamentLength(history.totals.totalFilamentUsed, language)}</strong>
          </span>
        </section>
      )}
      {list}
      {modals}
    </div>
  );
}
