// The running print: state, progress, layer, times, factors and controls;
// when nothing prints, the last outcome with "print again".
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { useAuth } from '../../services/session/AuthProvider';
import { companyIdOf } from '../../services/session/token';
import { useManualStartGuard } from '../../gcode/print/useManualStartGuard';
import { useFleetOverview } from '../../services/production/hooks';
import { isLibraryGcodeName } from '../../services/production/jobTitle';
import { Button, cn, formatDuration, formatEta, formatFilamentLength, formatNumber, Spinner, useConfirm } from '../../kit';
import { useMotion } from '../hooks/useMotion';
import { useCurrentPrinterRoute, useHubDeviceId, usePrinterNameContext, usePrinterState } from '../../services/printers/page/contexts';
import { LIVE_STATE_COLORS, PRINT_STATE_COLORS } from '../../services/printers/page/printerState';
import { LIVE_STATE_TEXT, liveStateText } from '../../services/printers/liveStatus';
import { printerPath } from '../../services/printers/routes';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { UnreachedPrinter } from './UnreachedPrinter';
import { PrintPreview } from '../preview/PrintPreview';
import { usePrintPreview } from '../preview/usePrintPreview';
import { activityLine, factorChanged, NO_TIMELAPSE, productionJobTitle, timelapseAfter, type Timelapse } from './printJob';
import { useCommandFeedback } from './useCommandFeedback';
import { usePrintJob } from './usePrintJob';

const COMMIT_MS = 200;

function useTimelapse(): Timelapse {
  const { ws } = useMoonraker();
  const [state, setState] = useState<Timelapse>(NO_TIMELAPSE);
  useEffect(() => {
    if (!ws) return;
    const onEvent = (payload: unknown) => setState((current) => timelapseAfter(current, payload));
    ws.on('notify_timelapse_event', onEvent);
    return () => ws.off('notify_timelapse_event', onEvent);
  }, [ws]);
  return state;
}

function FactorSlider({
  label,
  value,
  min,
  max,
  disabled,
  onCommit,
  testId,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  disabled: boolean;
  onCommit: (percent: number) => void;
  testId: string;
}) {
  const [local, setLocal] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const shown = local ?? Math.round(value * 100);
  const commit = (percent: number, delay: number) => {
    setLocal(percent);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      onCommit(percent);
      setLocal(null);
    }, delay);
  };
  return (
    <label className="flex items-center gap-2">
      <span className="w-28 text-muted-foreground">{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={1}
        value={shown}
        disabled={disabled}
        className="flex-1"
        onChange={(event) => commit(Number(event.target.value), COMMIT_MS)}
        data-testid={testId}
      />
      <span className="w-10 text-right font-mono">{shown}%</span>
      <Button size="xs" variant="ghost" disabled={disabled} onClick={() => commit(100, 0)}>
        100
      </Button>
    </label>
  );
}

export default function PrintStatusPanel() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const { status, isConnected } = useMoonraker();
  const { canControl, liveState, klipperState } = usePrinterState();
  const stateText = liveStateText({ status: liveState, klippyState: klipperState });
  // Without a live reading of a ready Klipper the common state word stands in for the job's.
  const unread = liveState === 'error' || liveState === 'offline' || liveState === 'checking' || stateText !== LIVE_STATE_TEXT[liveState];
  const route = useCurrentPrinterRoute();
  const job = usePrintJob();
  const motion = useMotion();
  const timelapse = useTimelapse();
  const run = useCommandFeedback('print', 'pp.commandFailed.factor');
  const { confirm, dialog } = useConfirm();
  const [starting, setStarting] = useState(false);
  const active = job.state === 'printing' || job.state === 'paused';
  const finished = job.state === 'complete' || job.state === 'cancelled' || job.state === 'error';
  const name = job.filename;
  const { authToken } = useAuth();
  const token = authToken || null;
  const hubDeviceId = useHubDeviceId();
  const startGuard = useManualStartGuard({ hubDeviceId, token, printerName: usePrinterNameContext().name });
  // A library file on a hub printer of a company account shows its production job.
  const production = hubDeviceId !== null && isLibraryGcodeName(name) && companyIdOf(token) !== null;
  const fleet = useFleetOverview(production ? token : null, production);
  const shown = (production && hubDeviceId !== null && !fleet.lastFailed ? productionJobTitle(fleet.overview, hubDeviceId, job.state, t) : null) ?? name;
  const move = status?.gcodeMove ?? null;
  const preview = usePrintPreview(name, active, job.progress);
  const info = status?.printStats.info;
  // Without a model the printer's own layer count stands in for the preview cursor.
  const layer = preview.position ?? (info?.currentLayer != null && info.totalLayer ? { current: info.currentLayer, total: info.totalLayer, offModel: false } : null);
  const activityOf = activityLine(job.state, job.message, job.progress, layer);
  const activity = 'text' in activityOf ? activityOf.text : t(activityOf.key, activityOf.values);

  const call = (action: () => Promise<Result<unknown>>, failed?: string) =>
    run(async () => {
      const result = await action();
      if (!result.success) throw new Error(result.error);
    }, failed);

  const stop = async () => {
    const asked = await confirm({
      title: t('pp.stopPrint'),
      message: t('pp.stopPrintConfirm', { name: shown || t('pp.unknownFileLower') }),
      confirmLabel: t('pp.stopPrintConfirmBtn'),
      danger: true,
    });
    if (asked) await call(job.cancel, 'pp.commandFailed.stop');
  };

  const again = async () => {
    if (!(await startGuard.guard())) return;
    setStarting(true);
    await call(() => job.startPrint(name), 'pp.commandFailed.start');
    setStarting(false);
  };

  const figures: [string, string, boolean][] = [
    [t('pp.elapsed'), formatDuration(job.elapsedSeconds), false],
    [t('pp.remaining'), formatEta(job.eta, i18n.language), false],
    [t('pp.total'), formatDuration(job.totalDuration), false],
    [t('pp.filament'), formatFilamentLength(job.filamentUsed, i18n.language), false],
    [t('pp.speed'), move ? `${Math.round(move.speed / 60)} ${t('pp.mmSec')}` : '—', false],
    [t('pp.zHeight'), status ? `${formatNumber(status.toolhead.position.z, 2, i18n.language)} ${t('pp.mm')}` : '—', false],
    [t('pp.speedFactor'), move ? `${Math.round(move.speedFactor * 100)}%` : '—', !!move && factorChanged(move.speedFactor)],
    [t('pp.flow'), move ? `${Math.round(move.extrudeFactor * 100)}%` : '—', !!move && factorChanged(move.extrudeFactor)],
  ];

  return (
    <div className="flex flex-col gap-3 p-3 text-xs" data-testid="widget-print-status">
      <div className="flex items-center gap-2">
        <span className="h-2.5 w-2.5 rounded-full" style={{ background: unread ? LIVE_STATE_COLORS[liveState] : (PRINT_STATE_COLORS[job.state] ?? PRINT_STATE_COLORS.standby) }} />
        <span className="text-sm font-medium" data-testid="print-status-state">
          {unread ? t(stateText) : PRINT_STATE_COLORS[job.state] ? t(`pp.state.${job.state}`) : job.state}
        </span>
        <div className="ml-auto flex gap-1">
          {job.state === 'printing' && (
            <Button
              size="xs"
              variant="outline"
              disabled={!canControl}
              title={canControl ? undefined : t('pp.klipperNotReady')}
              onClick={() => void call(job.pause, 'pp.commandFailed.pause')}
              data-testid="print-pause"
            >
              {t('pp.pause')}
            </Button>
          )}
          {job.state === 'paused' && (
            <Button
              size="xs"
              disabled={!canControl}
              title={canControl ? undefined : t('pp.klipperNotReady')}
              onClick={() => void call(job.resume, 'pp.commandFailed.resume')}
              data-testid="print-resume"
            >
              {t('pp.resume')}
            </Button>
          )}
          {active && (
            <Button
              size="xs"
              variant="destructive"
              disabled={!canControl}
              title={canControl ? undefined : t('pp.klipperNotReady')}
              onClick={() => void stop()}
              data-testid="print-stop"
            >
              {t('pp.stop')}
            </Button>
          )}
        </div>
      </div>
      {active ? (
        <>
          <span className="truncate text-sm" data-testid="print-status-name">
            {shown || t('pp.unknownFile')}
          </span>
          <div className="flex flex-col gap-1">
            <span className="flex justify-between">
              <span className="text-muted-foreground">{t('pp.progress')}</span>
              <span className="font-mono" data-testid="print-progress">
                {job.progressPercent}
              </span>
            </span>
            <span className="h-2 overflow-hidden rounded bg-white/10">
              <span className={cn('block h-full', job.state === 'paused' ? 'bg-yellow-400' : 'bg-primary')} style={{ width: `${job.progress * 100}%` }} />
            </span>
            <span className="flex justify-between">
              <span className="text-muted-foreground">{t('pp.layer')}</span>
              <span className="font-mono">{layer ? `${layer.current} / ${layer.total}` : '—'}</span>
            </span>
            <span className="h-1 overflow-hidden rounded bg-white/10">
              <span className="block h-full bg-sky-400" style={{ width: layer ? `${(layer.current / layer.total) * 100}%` : 0 }} />
            </span>
          </div>
          {(timelapse.frames !== null || timelapse.renderPercent !== null) && (
            <span className="text-muted-foreground">
              {timelapse.renderPercent !== null
                ? t('pp.timelapseRendering', { percent: Math.round(timelapse.renderPercent) })
                : t('pp.timelapseCapturing', { frames: timelapse.frames })}
            </span>
          )}
          <PrintPreview preview={preview} filename={name} name={shown || t('pp.unknownFile')} meta={job.meta} activity={activity} />
          <span className="text-center text-muted-foreground" data-testid="print-activity">
            {activity}
          </span>
          <div className="grid grid-cols-2 gap-x-4 gap-y-1 sm:grid-cols-4">
            {figures.map(([label, value, highlight]) => (
              <span key={label} className="flex flex-col">
                <span className="text-muted-foreground">{label}</span>
                <span className={cn('font-mono', highlight && 'text-amber-300')}>{value}</span>
              </span>
            ))}
          </div>
          <FactorSlider
            label={t('pp.speedFactor')}
            value={move?.speedFactor ?? 1}
            min={10}
            max={300}
            disabled={!canControl}
            onCommit={(percent) => void call(() => motion.setSpeedFactor(percent))}
            testId="speed-factor"
          />
          <FactorSlider
            label={t('pp.flowFactor')}
            value={move?.extrudeFactor ?? 1}
            min={50}
            max={200}
            disabled={!canControl}
            onCommit={(percent) => void call(() => motion.setFlowFactor(percent))}
            testId="flow-factor"
          />
        </>
      ) : !isConnected ? (
        <UnreachedPrinter testId="print-status-unreached" />
      ) : (
        <div className="flex flex-col gap-2">
          <span className="text-sm font-medium">
            {t(job.state === 'complete' ? 'pp.printComplete' : job.state === 'cancelled' ? 'pp.printCancelled' : job.state === 'error' ? 'pp.printErrorState' : 'pp.noActivePrint')}
          </span>
          <span className="truncate text-muted-foreground">{finished && name ? shown : t('pp.selectFileToStart')}</span>
          {job.state === 'complete' && (job.totalDuration > 0 || job.filamentUsed > 0) && (
            <span className="text-muted-foreground">
              {job.totalDuration > 0 && formatDuration(job.totalDuration)} {job.filamentUsed > 0 && `· ${formatFilamentLength(job.filamentUsed, i18n.language)}`}
            </span>
          )}
          <div className="flex gap-2">
            {finished && name && (
              <Button size="xs" disabled={!canControl || starting || startGuard.checking} onClick={() => void again()} data-testid="print-again">
                {(starting || startGuard.checking) && <Spinner size="sm" />} {t('pp.printAgain')}
              </Button>
            )}
            <Button size="xs" variant="outline" disabled={!route} onClick={() => route && navigate(printerPath(route.routeId, 'files'))}>
              {finished && name ? t('pp.newPrint') : t('pp.selectFileToStart')}
            </Button>
          </div>
        </div>
      )}
      {dialog}
      {startGuard.dialog}
    </div>
  );
}
