// The nozzle strip and panel under the camera picture: temperatures, the
// camera position status of the chosen nozzle, quick heating and the flow check.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Input } from '../../../kit';
import { HEATER_HARD_LIMITS } from '../../../services/printers/heaterLimits';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import { usePrinterState } from '../../../services/printers/page/contexts';
import { calibrationFor, calibrationsInForce, type CalibrationGrid } from './calibration';
import { FEED_BLOCKED, nozzleStatusKey, runFlowCheck, type PositionState } from './flowCheck';
import type { StageInfo } from '../../cameras/CameraStage';
import { NozzleMarker, useNozzleTracker } from '../../cameras/useNozzleTracker';
import { startPositionSampler, type PositionSample } from './sampler';
import { failureText } from '../../widgets/useCommandFeedback';

export const CALIBRATED_CAMERA_ID = 'default';
const FEED_PRINT_STATES = ['standby', 'paused', 'complete', 'cancelled'];
const HEATED_WITHIN_C = 5;

interface ExtruderReading {
  temperature: number;
  target: number;
  canExtrude?: boolean | null;
}

/** The feed conditions on a status: Klipper ready, an idle print state, the tool active and hot enough. */
export function feedConditionsHold(args: {
  klipperReady: boolean;
  connected: boolean;
  printState: string;
  activeExtruder: string;
  tool: 0 | 1;
  reading: ExtruderReading | null;
}): boolean {
  const { reading } = args;
  return (
    args.klipperReady &&
    args.connected &&
    FEED_PRINT_STATES.includes(args.printState) &&
    args.activeExtruder === (args.tool === 0 ? 'extruder' : 'extruder1') &&
    !!reading &&
    reading.canExtrude === true &&
    Number.isFinite(reading.target) &&
    reading.target > 0 &&
    reading.temperature >= reading.target - HEATED_WITHIN_C
  );
}

const WAITING: PositionSample = { state: 'waiting', point: null, counter: 0 };
const UNCALIBRATED: PositionSample = { state: 'uncalibrated', point: null, counter: 0 };

/** The camera position of a nozzle while its panel is open; no calibration polls nothing. */
function usePositionSample(grid: CalibrationGrid | null, tool: 0 | 1, active: boolean): PositionSample {
  const { client } = useMoonraker();
  const [sample, setSample] = useState<PositionSample>(WAITING);
  useEffect(() => {
    if (!grid || !active) return;
    setSample(WAITING);
    return startPositionSampler(client, tool, grid, setSample);
  }, [client, grid, tool, active]);
  return grid ? sample : UNCALIBRATED;
}

export function NozzlePanel({ stage }: { stage: StageInfo }) {
  const { t } = useTranslation();
  const { client, status } = useMoonraker();
  const { canControl, isPrinting } = usePrinterState();
  const [open, setOpen] = useState<0 | 1 | null>(null);
  const readings = [status?.temperatures.extruder ?? null, status?.temperatures.extruder1 ?? null];
  const tools = readings[1] ? ([0, 1] as const) : ([0] as const);
  const bed = status?.temperatures.heaterBed ?? null;
  const shown = (value: number | undefined | null) => (canControl && typeof value === 'number' ? `${Math.round(value)}°` : '—');

  return (
    <section className="flex flex-col gap-3" data-testid="nozzle-strip">
      <div className="flex flex-wrap gap-2">
        {tools.map((tool) => (
          <Button
            key={tool}
            size="compact"
            variant={open === tool ? 'default' : 'outline'}
            aria-label={t('webcam.nozzleSelect', { tool })}
            onClick={() => setOpen(open === tool ? null : tool)}
            data-testid={`nozzle-${tool}`}
          >
            {tools.length > 1 ? t('webcam.nozzleNumber', { number: tool + 1 }) : t('webcam.nozzleName')} {shown(readings[tool]?.temperature)}
          </Button>
        ))}
        <span className="self-center text-sm text-muted-foreground">
          {t('pp.bed')} {shown(bed?.temperature)}
        </span>
      </div>
      {open !== null && (
        <ToolPanel
          key={open}
          tool={open}
          reading={readings[open]}
          host={hostOf(client.url)}
          stage={stage}
          canControl={canControl}
          isPrinting={isPrinting}
          onClose={() => setOpen(null)}
        />
      )}
    </section>
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}

interface ToolPanelProps {
  tool: 0 | 1;
  reading: ExtruderReading | null;
  host: string;
  stage: StageInfo;
  canControl: boolean;
  isPrinting: boolean;
  onClose: () => void;
}

function ToolPanel({ tool, reading, host, stage, canControl, isPrinting, onClose }: ToolPanelProps) {
  const stageConnected = stage.connected;
  const { t } = useTranslation();
  const { client, status, klippy, isConnected } = useMoonraker();
  const grid = useMemo(() => calibrationFor(calibrationsInForce(), host, CALIBRATED_CAMERA_ID, tool), [host, tool]);
  const sample = usePositionSample(grid, tool, stageConnected && canControl);
  const position: PositionState = sample.state;
  const tracking = useNozzleTracker(stage, grid, grid ? sample : null, status?.toolhead.activeExtruder ?? '');
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [feeding, setFeeding] = useState(false);

  const conditions = (source = status) =>
    feedConditionsHold({
      klipperReady: klippy.state === 'ready',
      connected: isConnected,
      printState: source?.printStats.state ?? '',
      activeExtruder: source?.toolhead.activeExtruder ?? '',
      tool,
      reading: tool === 0 ? (source?.temperatures.extruder ?? null) : (source?.temperatures.extruder1 ?? null),
    });
  const statusKey = nozzleStatusKey({
    stageConnected,
    canControl,
    position,
    aspectMismatch: tracking.aspectMismatch,
    tracker: tracking.tracker,
    confirmed: tracking.confirmed,
    printing: isPrinting,
    canExtrude: reading?.canExtrude ?? null,
    feedConditions: conditions(),
  });
  const feedAllowed = statusKey === 'webcam.nozzleReady';
  // Read at each step of a running check: losing the track mid-check stops the feed lines.
  const allowedNow = useRef(feedAllowed);
  allowedNow.current = feedAllowed;

  const setTarget = async (target: number) => {
    if (busy) return;
    setBusy(true);
    const result = await client.setExtruderTemp(target, tool);
    setBusy(false);
    setNote(result.success ? null : failureText(t, 'pp.commandFailed.temperature', result.error, 'pp.commandError'));
  };
  const heat = () => {
    const value = Number(typed);
    if (!/^\d{1,3}$/.test(typed)) return;
    if (value > HEATER_HARD_LIMITS.extruder) return setNote(t('pp.heaterMaxTemp', { max: HEATER_HARD_LIMITS.extruder }));
    if (value > 0) void setTarget(value);
  };
  const feed = async () => {
    setFeeding(true);
    const result = await runFlowCheck(client, async () => {
      const fresh = await client.getPrinterStatus();
      return fresh.success && conditions(fresh.data) && allowedNow.current;
    });
    setFeeding(false);
    setNote(result.ok ? t('webcam.nozzleFeedDone') : result.blocked ? t(FEED_BLOCKED) : failureText(t, 'pp.commandFailed.flowCheck', result.error, 'pp.commandError'));
  };

  return (
    <div
      className="flex flex-col gap-3 rounded-2xl border border-white/10 bg-white/[0.03] p-4"
      data-testid="nozzle-panel"
      onKeyDown={(event) => event.key === 'Escape' && !feeding && onClose()}
    >
      <div className="flex items-baseline justify-between">
        <span className="text-2xl font-semibold">{reading ? `${Math.round(reading.temperature)}°C` : '—'}</span>
        <span className="text-sm text-muted-foreground">{t('webcam.nozzleTarget', { temperature: reading ? Math.round(reading.target) : 0 })}</span>
        <Button size="xs" variant="ghost" disabled={feeding} onClick={onClose}>
          {t('common.close')}
        </Button>
      </div>
      <p className={cn('text-sm', feedAllowed ? 'text-success' : 'text-muted-foreground')} data-testid="nozzle-status">
        {t(statusKey)}
      </p>
      <div className="flex items-center gap-2">
        <Input
          className="w-24"
          inputMode="numeric"
          maxLength={3}
          value={typed}
          placeholder="°C"
          data-testid="nozzle-temp"
          onChange={(event) => setTyped(event.target.value.replace(/\D/g, '').slice(0, 3))}
          onKeyDown={(event) => event.key === 'Enter' && heat()}
        />
        <Button size="compact" disabled={busy} onClick={heat} data-testid="nozzle-heat">
          {t('webcam.nozzleHeat')}
        </Button>
        <Button size="compact" variant="outline" disabled={busy} onClick={() => void setTarget(0)}>
          {t('webcam.nozzleCool')}
        </Button>
      </div>
      <div className="flex items-center gap-3">
        <Button size="compact" variant="tint-emerald" disabled={!feedAllowed || feeding} onClick={() => void feed()} data-testid="nozzle-feed">
          {feeding ? t('webcam.nozzleFeeding') : t('webcam.nozzleFeed')}
        </Button>
        <span className="text-xs text-muted-foreground">{t('webcam.nozzleFeedAmount')}</span>
      </div>
      <NozzleMarker overlay={stage.overlay} marker={tracking.marker} />
      {note && (
        <p className="text-sm text-amber-300" data-testid="nozzle-note">
          {note}
        </p>
      )}
    </div>
  );
}
