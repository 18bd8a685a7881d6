// The dock: the focused printer's state, tiles and actions at the page's right edge.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { etaSeconds, fleetEtaLabel, type ProductionOverview } from '../fleet/fleetModel';
import type { PrinterRecord } from '../fleet/printerRecord';
import type { ActionItem } from './actions';
import { ArmedPress, type DockCommand } from './commands';
import { chainNodes, dialScale, dockTiles, isFirstLayer, typedDialValue, type Heater, type PrinterFacts, type TileKind } from './dockModel';
import { useActionSet } from './useActionSet';
import { NOT_PARTICIPATING, STATE_LOOK, stateWordKey, type PrinterView } from './viewModel';

export const DOCK_WIDTH = 372;
const SLIDER_DELAY_MS = 350;
const PENDING_MS = 6_000;
const SHOWN_TILES = new Set<TileKind>(['camera', 'cameraFirst', 'cameraPart', 'cameraFault', 'cameraCommand', 'heat', 'motion', 'z', 'zFirst', 'material', 'chain', 'prep', 'mesh', 'fault']);

interface DockProps {
  view: PrinterView;
  record: PrinterRecord | null;
  facts: PrinterFacts | null;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  vpnConnected: boolean;
  busy: boolean;
  run: (actionId: string, view: PrinterView) => void;
  send: (command: DockCommand, view: PrinterView) => void;
}

function Tile({ children, testId }: { children: ReactNode; testId: string }) {
  return (
    <section className="rounded-2xl border border-white/[0.07] bg-white/[0.03] p-3" data-testid={`dock-tile-${testId}`}>
      {children}
    </section>
  );
}

const HEATERS = [
  { key: 'nozzle', object: 'extruder', label: 'pp.hotend', color: '#f97316', top: 500 },
  { key: 'nozzle2', object: 'extruder1', label: 'workshop.commands.heaterNames.extruder1', color: '#facc15', top: 500 },
  { key: 'bed', object: 'heater_bed', label: 'pp.bed', color: '#60a5fa', top: 200 },
] as const;

function HeatTile({ facts, resting, onSet }: { facts: PrinterFacts | null; resting: boolean; onSet: (object: string, target: number, current: number | null) => boolean }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const heaters: { object: string; label: string; color: string; top: number; reading: Heater | undefined }[] = [
    ...HEATERS.filter((h) => h.key !== 'nozzle2' || facts?.nozzle2).map((h) => ({ ...h, label: t(h.label), reading: facts?.[h.key] })),
    ...(facts?.chamber ? [{ object: facts.chamber.object, label: t('pp.chamber'), color: '#a78bfa', top: 120, reading: facts.chamber }] : []),
  ];
  const commit = (object: string, top: number, reading: Heater | undefined) => {
    const value = Number(typed);
    const scale = dialScale(top, reading?.target ?? null, !resting);
    const accepted = typed !== '' ? typedDialValue(value, scale) : null;
    if (accepted === null) return;
    if (onSet(object, accepted, reading?.target ?? null)) setEditing(null);
  };
  return (
    <div className="grid grid-cols-3 gap-2">
      {heaters.map(({ object, label, color, top, reading }) => (
        <div key={object} className="flex h-[74px] min-w-0 flex-col justify-between rounded-xl bg-black/30 p-2" style={{ boxShadow: `inset 0 -2px 0 ${color}55` }}>
          <span className="text-[11px] text-muted-foreground">{label}</span>
          {editing === object ? (
            <input
              autoFocus
              inputMode="numeric"
              aria-label={t('workshop.dock.setTarget', { name: label })}
              data-testid={`heater-input-${object}`}
              className="w-full rounded bg-white/10 px-1 text-lg tabular-nums outline-none"
              value={typed}
              onChange={(e) => setTyped(e.target.value.replace(/\D/g, '').slice(0, 4))}
              onKeyDown={(e) => {
                if (e.key === 'Enter') commit(object, top, reading);
                if (e.key === 'Escape') setEditing(null);
              }}
              onBlur={() => setEditing(null)}
            />
          ) : (
            <button
              className="text-left disabled:opacity-50"
              disabled={!reading}
              aria-label={t('workshop.dock.setTarget', { name: label })}
              data-testid={`heater-${object}`}
              onClick={() => {
                setTyped(String(Math.round(reading?.target ?? 0)));
                setEditing(object);
              }}
            >
              <span className="block text-lg leading-tight tabular-nums">{reading ? `${reading.now.toFixed(1)}°` : '—'}</span>
              <span className="block h-4 text-xs text-muted-foreground">{reading?.target ? `→ ${Math.round(reading.target)}` : ''}</span>
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

/** A value sent after the control rests, shown until reported or 6 s passed. */
function usePending(reported: number | undefined) {
  const [pending, setPending] = useState<{ value: number; at: number } | null>(null);
  useEffect(() => {
    if (pending && (reported === pending.value || Date.now() - pending.at > PENDING_MS)) setPending(null);
  }, [reported, pending]);
  return [pending ? pending.value : reported, (value: number) => setPending({ value, at: Date.now() })] as const;
}

function SliderRow({ label, value, min, max, onSend, testId }: { label: string; value: number | undefined; min: number; max: number; onSend: (v: number) => void; testId: string }) {
  const [shown, hold] = usePending(value);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <label className="flex items-center gap-2 text-xs">
      <span className="w-[70px] text-muted-foreground">{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={5}
        disabled={shown === undefined}
        value={shown ?? min}
        data-testid={`slider-${testId}`}
        className="flex-1 accent-[#A8B0FF]"
        onChange={(e) => {
          const next = Number(e.target.value);
          hold(next);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => onSend(next), SLIDER_DELAY_MS);
        }}
      />
      <span className="w-[46px] text-right tabular-nums">{shown === undefined ? '—' : `${shown} %`}</span>
    </label>
  );
}

function ZTile({ offset, onStep }: { offset: number | undefined; onStep: (delta: number) => void }) {
  const { t, i18n } = useTranslation();
  const [step, setStep] = useState(0.01);
  const text = offset === undefined ? '—' : `${offset < 0 ? '−' : '+'}${Math.abs(offset).toLocaleString(i18n.language, { minimumFractionDigits: 3, maximumFractionDigits: 3 })}`;
  return (
    <div className="flex items-center justify-between gap-2">
      <span className="text-xl tabular-nums" data-testid="z-offset">{`${text} ${t('workshop.dock.mm')}`}</span>
      <div className="flex gap-1 text-xs">
        <button className="rounded-lg bg-white/10 px-2 py-1" onClick={() => setStep(step === 0.01 ? 0.05 : 0.01)}>{t('workshop.dock.zStep', { value: step })}</button>
        <button className="rounded-lg bg-white/10 px-2 py-1" data-testid="z-lower" onClick={() => onStep(-step)}>{t('workshop.dock.zLower')}</button>
        <button className="rounded-lg bg-white/10 px-2 py-1" data-testid="z-raise" onClick={() => onStep(step)}>{t('workshop.dock.zRaise')}</button>
      </div>
    </div>
  );
}

const meshColor = (v: number) => {
  const mix = (a: number[], b: number[], f: number) => a.map((c, i) => Math.round(c + (b[i]! - c) * f));
  const [r, g, b] = v < 0.5 ? mix([25, 28, 243], [91, 93, 255], v * 2) : mix([91, 93, 255], [142, 223, 248], (v - 0.5) * 2);
  return `rgb(${r},${g},${b})`;
};

export function PrinterDock({ view, record, facts, overview, wantsOverview, vpnConnected, busy, run, send }: DockProps) {
  const { t } = useTranslation();
  const armed = useRef(new ArmedPress());
  const [, redraw] = useState(0);
  const [lightPress, setLightPress] = useState<{ on: boolean; at: number } | null>(null);
  const state = facts?.isFault ? 'error' : view.state === 'muted' && view.reasonKey === NOT_PARTICIPATING ? 'not_participating' : view.state;
  const resting = state === 'idle' || state === 'not_participating';
  const first = isFirstLayer(state, facts?.layer, view.live.printDuration);
  const tiles = dockTiles({
    state, isFirstLayer: first, hasOrder: false, hasMaterial: !!facts?.spools?.length, hasLastJob: false, hasFiles: false,
    hasMesh: !!facts?.meshCells, recentlyCommanded: false, hasCamera: false,
  }).filter((tile) => SHOWN_TILES.has(tile));
  const look = STATE_LOOK[view.state];
  const items = useActionSet({ view, record, overview, wantsOverview, isWanted: true, keepsPlaces: false, isFault: !!facts?.isFault }).items.filter((i) => !i.children && i.id !== 'open');
  const scope = `${view.id}|${state}`;
  const press = (item: ActionItem) => {
    const runs = armed.current.press(item.id, !!item.danger, performance.now(), scope);
    redraw((n) => n + 1);
    if (runs) run(item.id, view);
  };
  const isArmed = (item: ActionItem) => armed.current.armedId(performance.now(), scope) === item.id;
  const setHeater = (heater: string, target: number, current: number | null) => {
    send({ kind: 'heater', heater, target, mustBeFree: resting && Math.abs(target - (current ?? 0)) > 30 }, view);
    return true;
  };
  const eta = etaSeconds(view.live.progress, view.live.printDuration);
  const lightOn = lightPress && Date.now() - lightPress.at < 5000 ? lightPress.on : !!facts?.isLightOn;
  const toggleLight = () => {
    if (!facts?.lightTarget) return;
    setLightPress({ on: !lightOn, at: Date.now() });
    send({ kind: 'light', light: facts.lightTarget, isOn: !lightOn }, view);
  };
  const isHub = record?.source === 'cloud';

  const tile = (kind: TileKind) => {
    switch (kind) {
      case 'camera':
      case 'cameraFirst':
      case 'cameraPart':
      case 'cameraFault':
      case 'cameraCommand':
        return (
          <Tile key={kind} testId="camera">
            <div className="relative flex min-h-[120px] flex-col justify-end overflow-hidden rounded-xl bg-[radial-gradient(ellipse_at_50%_30%,#272a52_0%,#0b0c18_80%)] p-3">
              <div className="absolute left-2 right-2 top-2 flex items-center justify-between gap-2 text-[11px]">
                <span className="rounded-full bg-black/50 px-2 py-0.5">
                  {facts?.layer ? (facts.layer.total ? t('workshop.dock.layerOfTotal', { current: facts.layer.current, total: facts.layer.total }) : t('workshop.dock.layerOnly', { current: facts.layer.current })) : t('workshop.dock.layerUnknown')}
                </span>
                {facts?.lightTarget && (
                  <button aria-pressed={lightOn} className={`rounded-full px-2 py-0.5 ${lightOn ? 'bg-amber-300/30 text-amber-100' : 'bg-black/50'}`} onClick={toggleLight} data-testid="dock-light">
                    {t('workshop.dock.light')}
                  </button>
                )}
              </div>
              {(state === 'printing' || state === 'paused') && (
                <>
                  <span className="text-[42px] leading-none tabular-nums" data-testid="dock-progress">{`${Math.round(view.progress * 100)}%`}</span>
                  <span className="truncate text-sm">{(view.live.filename ?? '—').split('/').pop()!.replace(/\.(gcode|gco|g)$/i, '')}</span>
                  <span className="text-xs text-muted-foreground">{eta === null ? '—' : fleetEtaLabel(eta, t)}</span>
                  <div className="absolute bottom-0 left-0 h-[3px] bg-[#A8B0FF] transition-transform duration-[900ms]" style={{ width: '100%', transform: `scaleX(${view.progress})`, transformOrigin: 'left' }} />
                </>
              )}
            </div>
          </Tile>
        );
      case 'heat':
        return (
          <Tile key={kind} testId="heat">
            <HeatTile facts={facts} resting={resting} onSet={setHeater} />
          </Tile>
        );
      case 'motion':
        return (
          <Tile key={kind} testId="motion">
            <div className="flex flex-col gap-2">
              <SliderRow label={t('workshop.dock.speed')} value={facts?.speed} min={10} max={200} testId="speed" onSend={(percent) => send({ kind: 'speed', percent }, view)} />
              <SliderRow label={t('workshop.dock.flow')} value={facts?.flow} min={50} max={150} testId="flow" onSend={(percent) => send({ kind: 'flow', percent }, view)} />
              <SliderRow label={t('workshop.dock.fan')} value={facts?.fan} min={0} max={100} testId="fan" onSend={(percent) => send({ kind: 'fan', percent }, view)} />
            </div>
          </Tile>
        );
      case 'z':
      case 'zFirst':
        return (
          <Tile key={kind} testId="z">
            <ZTile offset={facts?.zOffset} onStep={(deltaMm) => send({ kind: 'z', deltaMm }, view)} />
          </Tile>
        );
      case 'material':
        return (
          <Tile key={kind} testId="material">
            <span className="text-xs text-muted-foreground">{t('workshop.dock.material')}</span>
            <div className="mt-2 flex flex-wrap gap-3">
              {(facts?.spools ?? []).map((s) => (
                <span key={s.number} className={`flex items-center gap-1.5 text-xs ${s.loaded ? 'text-white' : 'text-muted-foreground'}`}>
                  <span className="h-3 w-3 rounded-full" style={{ background: s.color ?? '#2b2a33' }} />
                  {s.material || t('workshop.dock.empty')} · {s.grams === null ? '—' : t('workshop.dock.grams', { value: Math.round(s.grams) })}
                </span>
              ))}
            </div>
          </Tile>
        );
      case 'chain':
        return (
          <Tile key={kind} testId="chain">
            <span className="text-xs text-muted-foreground">{t('workshop.dock.chainTitle')}</span>
            <div className="mt-2 flex items-center gap-2 text-xs">
              {chainNodes(isHub, isHub && !vpnConnected, view.reasonKey).map((node) => (
                <span key={node.node} className={`rounded-full px-2 py-0.5 ${node.mark === 'broken' ? 'bg-red-500/20 text-red-300 ring-1 ring-red-400' : node.mark === 'ok' ? 'bg-emerald-500/15 text-emerald-200' : 'bg-white/5 text-muted-foreground'}`}>
                  {t(`workshop.dock.chain.${node.node}`)}
                </span>
              ))}
            </div>
          </Tile>
        );
      case 'prep':
        return (
          <Tile key={kind} testId="prep">
            <span className="text-xs text-muted-foreground">{t('workshop.dock.prep')}</span>
            <div className="mt-2 flex gap-2 text-xs">
              {[
                { id: 'home', label: 'workshop.dock.home', confirm: 'workshop.dock.homeConfirm', command: { kind: 'home' } as DockCommand },
                ...(facts?.leveling ? [{ id: 'level', label: 'workshop.dock.level', confirm: 'workshop.dock.levelConfirm', command: { kind: 'level', macro: facts.leveling } as DockCommand }] : []),
              ].map((b) => {
                const armedNow = armed.current.armedId(performance.now(), scope) === b.id;
                return (
                  <button
                    key={b.id}
                    className={`rounded-lg px-3 py-1.5 ${armedNow ? 'bg-red-500/40' : 'bg-white/10'}`}
                    onClick={() => {
                      const runs = armed.current.press(b.id, true, performance.now(), scope);
                      redraw((n) => n + 1);
                      if (runs) send(b.command, view);
                    }}
                  >
                    {t(armedNow ? b.confirm : b.label)}
                  </button>
                );
              })}
            </div>
          </Tile>
        );
      case 'mesh':
        return (
          <Tile key={kind} testId="mesh">
            <span className="mb-2 block text-xs text-muted-foreground">{t('workshop.dock.mesh')}</span>
            <div className="grid w-[140px] grid-cols-7 gap-0.5">
              {facts!.meshCells!.map((v, i) => <span key={i} className="aspect-square rounded-sm" style={{ background: meshColor(v) }} />)}
            </div>
            <span className="mt-2 block text-xs text-muted-foreground">{t('workshop.dock.meshRange', { value: facts!.meshRange })}</span>
          </Tile>
        );
      case 'fault':
        return (
          <Tile key={kind} testId="fault">
            <span className="text-sm text-[#FF8A95]">{facts?.message ?? '—'}</span>
          </Tile>
        );
      default:
        return null;
    }
  };

  return (
    <aside
      aria-label={t('workshop.dock.label')}
      data-testid="printer-dock"
      data-printer={view.id}
      data-workshop-scroll
      className="pointer-events-auto absolute bottom-5 right-5 top-[86px] flex w-[min(372px,calc(100%-32px))] flex-col gap-3 overflow-y-auto rounded-3xl border border-white/10 bg-[#0F0C1C] p-4 shadow-2xl"
    >
      <header className="flex items-start justify-between gap-2">
        <div className="flex min-w-0 flex-col gap-1">
          <h2 className="truncate font-display text-[21px]" data-testid="dock-name">{view.name}</h2>
          <span className="flex items-center gap-1.5 text-xs" style={{ color: look.color }} data-testid="dock-state">
            <span className="h-2 w-2 rounded-full" style={{ background: look.color }} />
            {t(stateWordKey({ state: facts?.isFault ? 'error' : view.state, reasonKey: facts?.isFault ? null : view.reasonKey }))}
            {first && <span className="ml-1 rounded-full bg-white/10 px-2 text-white">{t('workshop.dock.firstLayer')}</span>}
          </span>
        </div>
        <button className="rounded-xl bg-white/10 px-3 py-1.5 text-xs" onClick={() => run('open', view)} data-testid="dock-open">{t('workshop.dock.open')}</button>
      </header>
      {tiles.map(tile)}
      <footer className="mt-auto flex flex-wrap gap-2 pt-1" data-testid="dock-actions">
        {items.map((item) => (
          <button
            key={item.id}
            disabled={item.isHeld || (busy && !['cancel', 'recancel'].includes(item.id))}
            data-testid={`dock-action-${item.id}`}
            className={`flex-1 rounded-xl px-3 py-2 text-xs disabled:opacity-40 ${isArmed(item) ? 'bg-red-500/50 text-white' : item.danger ? 'bg-white/5 text-red-300' : 'bg-white/10'}`}
            onClick={() => press(item)}
          >
            {item.label ?? t(isArmed(item) ? item.confirmKey! : item.labelKey)}
          </button>
        ))}
      </footer>
    </aside>
  );
}
