// The active bed mesh as a heat map or 3D surface with its statistics, calibration,
// profiles, the printer camera and the probe points of a running calibration.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, formatNumber, Input, Spinner, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { useCommandFeedback } from '../widgets/useCommandFeedback';
import { MeshCamera } from './MeshCamera';
import { MeshSurface } from './MeshSurface';
import { storeLines } from '../hooks/useGcode';
import type { MoonrakerClient } from '../../services/printers/moonraker/client';
import {
  afterRebuild,
  EMPTY_RUN,
  FIRST_REBUILD_MAX_AGE_S,
  isProbeLine,
  meshColour,
  meshOf,
  meshPointText,
  meshStats,
  probeLineRecent,
  probeRunAfter,
  profileCommand,
  rangeTone,
  REBUILD_ACTIVE_MS,
  REBUILD_IDLE_MS,
  REBUILD_MAX_AGE_S,
  replayedProbeRun,
  STORE_REPLAY_COUNT,
  type Mesh,
  type ProbeRun,
} from './bedMesh';

const RELOAD_AFTER_MS = 5000;
const TONES = { good: 'text-green-400', fair: 'text-amber-300', poor: 'text-red-400' } as const;

type Load = { kind: 'loading' } | { kind: 'unavailable' } | { kind: 'failed'; error: string } | { kind: 'ready'; mesh: Mesh };

function Heatmap({ mesh, showValues }: { mesh: Mesh; showValues: boolean }) {
  const { t, i18n } = useTranslation();
  const stats = meshStats(mesh.mesh)!;
  const rows = mesh.mesh.length;
  const columns = Math.max(...mesh.mesh.map((row) => row.length));
  const cell = Math.min(64, Math.floor(600 / Math.max(rows, columns)));
  // Row 0 is the front (lowest Y): drawn at the bottom.
  return (
    <div className="inline-grid gap-0.5" style={{ gridTemplateColumns: `repeat(${columns}, ${cell}px)` }} data-testid="mesh-heatmap">
      {[...mesh.mesh].reverse().flatMap((row, shown) => {
        const rowIndex = rows - 1 - shown;
        return row.map((value, column) => (
          <span
            key={`${rowIndex}-${column}`}
            className="flex items-center justify-center rounded-sm font-mono text-[10px] text-black/80"
            style={{ width: cell, height: cell, background: meshColour(value, stats.min, stats.max) }}
            title={`${t('pp.meshPoint', { row: rowIndex, column })}\n${meshPointText(mesh, rowIndex, column, i18n.language)}`}
          >
            {showValues && formatNumber(value, 3, i18n.language)}
          </span>
        ));
      })}
    </div>
  );
}

// The live probing run: probe lines from the socket, and the run rebuilt from
// the printer's G-code store when the tab opens and then on a timer (a tab
// opened mid-calibration still shows the points probed so far). A clear holds
// rebuilding off until the next probe line arrives.
function useProbeRun(client: MoonrakerClient, ws: ReturnType<typeof useMoonraker>['ws']) {
  const [probe, setProbe] = useState<ProbeRun>(EMPTY_RUN);
  const active = useRef(false);
  active.current = probe.active;
  const cleared = useRef(false);

  useEffect(() => {
    if (!ws) return;
    const onLine = (payload: unknown) => {
      if (typeof payload !== 'string') return;
      if (isProbeLine(payload)) cleared.current = false;
      setProbe((current) => probeRunAfter(current, payload, Date.now()));
    };
    ws.on('gcode_response', onLine);
    return () => ws.off('gcode_response', onLine);
  }, [ws]);

  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setProbe(EMPTY_RUN);
    cleared.current = false;
    const rebuild = async (maxAgeSeconds: number) => {
      if (cleared.current) return;
      const answer = await client.get<{ gcode_store?: unknown }>(`/server/gcode_store?count=${STORE_REPLAY_COUNT}`, { maxRetries: 0 });
      if (stopped || cleared.current || !answer.success) return;
      const lines = storeLines(answer.data?.gcode_store);
      if (probeLineRecent(lines, maxAgeSeconds)) setProbe((current) => afterRebuild(current, replayedProbeRun(lines, Date.now())));
    };
    const later = () => {
      timer = setTimeout(() => void rebuild(REBUILD_MAX_AGE_S).then(() => !stopped && later()), active.current ? REBUILD_ACTIVE_MS : REBUILD_IDLE_MS);
    };
    void rebuild(FIRST_REBUILD_MAX_AGE_S).then(() => !stopped && later());
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [client]);

  const clear = useCallback(() => {
    cleared.current = true;
    setProbe(EMPTY_RUN);
  }, []);
  return { probe, setProbe, clear };
}

function LiveProbing({ run, expected, onClear }: { run: ProbeRun; expected: number; onClear: () => void }) {
  const { t, i18n } = useTranslation();
  const n = (value: number, decimals: number) => formatNumber(value, decimals, i18n.language);
  const count = run.points.length;
  const last = run.points.at(-1);
  const zs = run.points.map((point) => point.z);
  return (
    <section className="flex flex-col gap-2 rounded-xl border border-white/10 p-3 text-xs" data-testid="live-probing">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.liveProbing')}</span>
        <span className="font-mono">{expected >= count && expected > 0 ? `${count} / ${expected}` : t('pp.probePointsCount', { n: count })}</span>
        {run.active && <span className="text-amber-300">{t('pp.probeActive')}</span>}
        {count > 0 && (
          <Button size="xs" variant="ghost" className="ml-auto" onClick={onClear}>
            {t('pp.clear')}
          </Button>
        )}
      </div>
      {run.error && <p className="text-red-400">{run.error}</p>}
      {count === 0 ? (
        <p className="text-muted-foreground">{t('pp.probeWaiting')}</p>
      ) : (
        <>
          <span className="text-muted-foreground">
            {n(Math.min(...zs), 3)} … {n(Math.max(...zs), 3)} · Δ {n(Math.max(...zs) - Math.min(...zs), 3)} mm
          </span>
          {last && (
            <span>
              {t('pp.lastPoint')}: X {n(last.x, 1)} Y {n(last.y, 1)} Z {n(last.z, 4)}
              {last.samples.length > 1 && ` ×${last.samples.length}`}
            </span>
          )}
          <span className="text-muted-foreground">X × Y → Z, mm</span>
          <ul className="max-h-40 overflow-auto font-mono">
            {[...run.points].reverse().map((point, index) => (
              <li key={count - index}>
                {n(point.x, 1)} × {n(point.y, 1)} → {n(point.z, 4)}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

export default function BedMeshTab() {
  const { t, i18n } = useTranslation();
  const { client, ws } = useMoonraker();
  const { canControl, isPrinting, isPaused } = usePrinterState();
  const { embedded } = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const run = useCommandFeedback('bedmesh', 'pp.commandFailed.bedMesh');
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [showValues, setShowValues] = useState(true);
  const [surface, setSurface] = useState(false);
  const [calibrating, setCalibrating] = useState(false);
  const [saving, setSaving] = useState<string | null>(null);
  const { probe, setProbe, clear: clearProbe } = useProbeRun(client, ws);
  const reloadTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(reloadTimer.current), []);
  // Calibrating, clearing or loading a profile mid-print would move the head or swap the mesh under the print.
  const busyPrinting = isPrinting || isPaused;

  const reload = useCallback(async () => {
    const result = await client.get('/printer/objects/query?bed_mesh', { maxRetries: 0 });
    if (!result.success) return setLoad({ kind: 'failed', error: result.error || t('pp.bedMeshLoadError') });
    const mesh = meshOf(result.data);
    setLoad(mesh ? { kind: 'ready', mesh } : { kind: 'unavailable' });
  }, [client, t]);
  useEffect(() => void reload(), [reload]);

  const send = (script: string) =>
    run(async () => {
      const result = await client.sendGcode(script);
      if (!result.success) throw new Error(result.error);
    });

  const calibrate = async () => {
    setCalibrating(true);
    setProbe({ points: [], active: true, updatedAt: Date.now() });
    const ok = await send('BED_MESH_CALIBRATE');
    setCalibrating(false);
    if (ok) reloadTimer.current = setTimeout(() => void reload(), RELOAD_AFTER_MS);
  };

  const mesh = load.kind === 'ready' ? load.mesh : null;
  const stats = mesh ? meshStats(mesh.mesh) : null;
  const controlsOff = !canControl || busyPrinting;

  const view =
    load.kind === 'loading' ? (
      <p className="flex items-center gap-2 text-muted-foreground">
        <Spinner size="sm" /> {t('pp.loadingMesh')}
      </p>
    ) : load.kind === 'unavailable' ? (
      <p className="text-muted-foreground">{t('pp.meshDataUnavailable')}</p>
    ) : load.kind === 'failed' ? (
      <p className="text-red-400">{load.error}</p>
    ) : !stats ? (
      <div className="flex flex-col items-start gap-2">
        <p className="text-muted-foreground">{t('pp.noMeshData')}</p>
        <Button size="xs" disabled={controlsOff || calibrating} onClick={() => void calibrate()}>
          {t('pp.startCalibration')}
        </Button>
      </div>
    ) : (
      <div className="flex flex-col gap-3">
        <div className="grid grid-cols-4 gap-2">
          {(
            [
              ['pp.min', stats.min, null],
              ['pp.max', stats.max, null],
              ['pp.average', stats.average, null],
              ['pp.range', stats.range, TONES[rangeTone(stats.range)]],
            ] as const
          ).map(([key, value, tone]) => (
            <span key={key} className="flex flex-col">
              <span className="text-muted-foreground">{t(key)}</span>
              <span className={cn('font-mono', tone)}>
                {formatNumber(value, 3, i18n.language)} {t('pp.mm')}
              </span>
            </span>
          ))}
        </div>
        <div className="flex gap-1">
          <Button size="xs" variant={surface ? 'ghost' : 'default'} aria-pressed={!surface} onClick={() => setSurface(false)} data-testid="mesh-view-heatmap">
            {t('pp.heatmap')}
          </Button>
          <Button size="xs" variant={surface ? 'default' : 'ghost'} aria-pressed={surface} onClick={() => setSurface(true)} data-testid="mesh-view-surface">
            {t('pp.surface3d')}
          </Button>
          <Button size="xs" variant={showValues ? 'default' : 'ghost'} aria-pressed={showValues} onClick={() => setShowValues((value) => !value)}>
            {t('pp.values')}
          </Button>
        </div>
        {surface ? (
          <MeshSurface mesh={mesh!} showValues={showValues} />
        ) : (
          <div className="overflow-auto">
            <Heatmap mesh={mesh!} showValues={showValues} />
          </div>
        )}
      </div>
    );

  if (embedded)
    return (
      <div className="p-3 text-xs" data-testid="tab-bedmesh">
        {view}
      </div>
    );
  return (
    <div className="flex flex-col gap-4 p-1 text-xs lg:flex-row" data-testid="tab-bedmesh">
      <section className="flex min-w-0 flex-1 flex-col gap-3 rounded-2xl border border-white/10 bg-white/[0.03] p-4">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm font-medium">{mesh?.profileName ?? ''}</span>
          <Button size="xs" variant="ghost" title={t('common.refresh')} aria-label={t('common.refresh')} onClick={() => void reload()}>
            ⟳
          </Button>
          <Button size="xs" className="ml-auto" disabled={controlsOff || calibrating} onClick={() => void calibrate()} data-testid="mesh-calibrate">
            {calibrating && <Spinner size="sm" />} {t('pp.calibration')}
          </Button>
          <Button
            size="xs"
            variant="destructive"
            disabled={controlsOff}
            data-testid="mesh-clear"
            onClick={async () => {
              if (await confirm({ title: t('pp.clearBedMesh'), message: t('pp.clearBedMeshMsg'), confirmLabel: t('pp.clear'), danger: true })) await send('BED_MESH_CLEAR');
            }}
          >
            {t('pp.clear')}
          </Button>
        </div>
        {view}
        {mesh && (
          <div className="flex flex-col gap-2">
            <span className="text-muted-foreground">{t('pp.profiles')}</span>
            <div className="flex flex-wrap items-center gap-1">
              {mesh.profiles.map((name) => (
                <span key={name} className="flex items-center">
                  <Button
                    size="xs"
                    variant={name === mesh.profileName ? 'default' : 'outline'}
                    disabled={controlsOff}
                    onClick={async () => {
                      if (await send(profileCommand('LOAD', name))) await reload();
                    }}
                    data-testid={`mesh-profile-${name}`}
                  >
                    {name}
                  </Button>
                  <Button
                    size="xs"
                    variant="ghost"
                    aria-label={t('pp.deleteProfile')}
                    disabled={!canControl}
                    onClick={async () => {
                      if (!(await confirm({ title: t('pp.deleteProfile'), message: t('pp.deleteProfileMsg', { name }), confirmLabel: t('pp.delete'), danger: true }))) return;
                      if (await send(profileCommand('REMOVE', name))) await reload();
                    }}
                  >
                    ✕
                  </Button>
                </span>
              ))}
              {saving === null ? (
                <Button size="xs" variant="ghost" disabled={!canControl} onClick={() => setSaving(mesh.profileName || 'default')}>
                  {t('pp.saveAs')}
                </Button>
              ) : (
                <Input
                  autoFocus
                  aria-label={t('pp.profileName')}
                  placeholder={t('pp.profileName')}
                  value={saving}
                  onChange={(event) => setSaving(event.target.value)}
                  onKeyDown={async (event) => {
                    if (event.key === 'Escape') setSaving(null);
                    if (event.key !== 'Enter' || !saving.trim()) return;
                    const name = saving.trim();
                    setSaving(null);
                    if (await send(profileCommand('SAVE', name))) await reload();
                  }}
                />
              )}
            </div>
          </div>
        )}
      </section>
      <div className="flex w-full flex-col gap-3 lg:w-[360px]">
        <MeshCamera />
        <LiveProbing run={probe} expected={(mesh?.probed.length ?? 0) * Math.max(0, ...(mesh?.probed.map((row) => row.length) ?? [0]))} onClear={clearProbe} />
      </div>
      {dialog}
    </div>
  );
}
