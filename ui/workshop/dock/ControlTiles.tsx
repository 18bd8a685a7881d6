// The dock's control tiles: speed, flow and fan sliders, the Z offset, homing
// and levelling, the bed mesh and the link chain of an unreachable printer.
import { Fan } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { chainNodes, type ChainMark } from '../dockModel';
import { Caption } from './InfoTiles';
import { PENDING_MS, usePending } from './usePending';

const SLIDER_DELAY_MS = 350;

interface SliderSpec {
  key: 'speed' | 'flow' | 'fan';
  min: number;
  max: number;
  value: number | undefined;
}

/** Speed, flow and fan: each sent 350 ms after the last movement; rows the printer lacks are hidden once facts are known. */
export function MotionTile({ rows, known, onSend }: { rows: SliderSpec[]; known: boolean; onSend: (key: SliderSpec['key'], percent: number) => void }) {
  const { t } = useTranslation();
  const [pending, hold] = usePending<string, number | undefined>();
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);
  return (
    <div className="flex flex-col gap-2">
      {rows
        .filter((row) => !known || row.value !== undefined)
        .map((row) => {
          const shown = pending(row.key, row.value);
          return (
            <label key={row.key} className="flex items-center gap-2 text-xs">
              <span className="flex w-[70px] items-center gap-1 text-muted-foreground">
                {row.key === 'fan' && <Fan className="h-3.5 w-3.5" style={shown ? { animation: `spin ${1.5 - (1.28 * shown) / 100}s linear infinite` } : undefined} />}
                {t(`workshop.dock.${row.key}`)}
              </span>
              <span className="relative flex flex-1 items-center">
                {row.min < 100 && row.max > 100 && (
                  <span className="pointer-events-none absolute h-3 w-px bg-white/30" style={{ left: `${((100 - row.min) / (row.max - row.min)) * 100}%` }} />
                )}
                <input
                  type="range"
                  min={row.min}
                  max={row.max}
                  step={5}
                  disabled={shown === undefined}
                  value={shown ?? row.min}
                  data-testid={`slider-${row.key}`}
                  className="w-full accent-accent-purple"
                  onChange={(e) => {
                    const next = Number(e.target.value);
                    hold(row.key, next);
                    clearTimeout(timers.current.get(row.key));
                    timers.current.set(
                      row.key,
                      setTimeout(() => onSend(row.key, next), SLIDER_DELAY_MS),
                    );
                  }}
                />
              </span>
              <span className="w-[46px] text-right tabular-nums">{shown === undefined ? '—' : `${shown} %`}</span>
            </label>
          );
        })}
    </div>
  );
}

/** Steps sent and not yet seen in the reported offset, kept for up to 6 s or until the offset changes. */
function useSentSteps(reported: number | undefined) {
  const [sent, setSent] = useState<{ sum: number; base: number | undefined }>({ sum: 0, base: reported });
  useEffect(() => {
    if (sent.sum !== 0 && reported !== sent.base) setSent({ sum: 0, base: reported });
  }, [reported, sent]);
  useEffect(() => {
    if (sent.sum === 0) return undefined;
    const timer = setTimeout(() => setSent((s) => ({ ...s, sum: 0 })), PENDING_MS);
    return () => clearTimeout(timer);
  }, [sent]);
  const add = (delta: number) => setSent((s) => ({ sum: s.sum + delta, base: s.sum === 0 ? reported : s.base }));
  return [reported === undefined ? undefined : reported + sent.sum, add] as const;
}

export function ZTile({ offset, prominent, onStep }: { offset: number | undefined; prominent: boolean; onStep: (delta: number) => Promise<void> }) {
  const { t, i18n } = useTranslation();
  const [step, setStep] = useState(0.01);
  const [inFlight, setInFlight] = useState(false);
  const [shown, add] = useSentSteps(offset);
  const value = shown === undefined ? null : Math.round(shown * 1000) / 1000;
  const text = value === null ? '—' : `${value < 0 ? '−' : '+'}${Math.abs(value).toLocaleString(i18n.language, { minimumFractionDigits: 3, maximumFractionDigits: 3 })}`;
  const nozzleY = Math.max(-10, Math.min(10, 8 - 60 * (value ?? 0)));
  const press = async (delta: number) => {
    setInFlight(true);
    add(delta);
    try {
      await onStep(delta);
    } finally {
      setInFlight(false);
    }
  };
  const button = 'flex-1 rounded-lg bg-white/10 px-2.5 py-1.5 disabled:opacity-40';
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-3">
        <svg viewBox="0 0 40 44" className="h-11 w-10 shrink-0" aria-hidden>
          <rect x="2" y="36" width="36" height="4" rx="1" fill="rgba(168,176,255,0.35)" />
          <g transform={`translate(0 ${nozzleY})`} style={{ transition: 'transform 0.3s ease' }}>
            <path d="M14 2 h12 v10 l-6 8 l-6 -8 z" className="fill-toggle-warning" />
          </g>
        </svg>
        <span className={`${prominent ? 'text-[26px]' : 'text-xl'} flex-1 whitespace-nowrap tabular-nums`} data-testid="z-offset">{`${text} ${t('workshop.dock.mm')}`}</span>
        <button
          className="whitespace-nowrap rounded-full bg-white/[0.06] px-2 py-0.5 text-[11px] text-muted-foreground hover:text-white"
          onClick={() => setStep(step === 0.01 ? 0.05 : 0.01)}
          data-testid="z-step"
        >
          {t('workshop.dock.zStep', { value: step.toLocaleString(i18n.language) })}
        </button>
      </div>
      <div className="flex gap-2 text-xs">
        <button className={button} disabled={inFlight || offset === undefined} data-testid="z-lower" onClick={() => void press(-step)}>
          {t('workshop.dock.zLower')}
        </button>
        <button className={button} disabled={inFlight || offset === undefined} data-testid="z-raise" onClick={() => void press(step)}>
          {t('workshop.dock.zRaise')}
        </button>
      </div>
    </div>
  );
}

export function PrepTile({ buttons }: { buttons: { id: string; label: string; armed: boolean; onPress: () => void }[] }) {
  const { t } = useTranslation();
  return (
    <>
      <Caption>{t('workshop.dock.prep')}</Caption>
      <div className="flex gap-2 text-xs">
        {buttons.map((b) => (
          <button key={b.id} className={`rounded-lg px-3 py-1.5 ${b.armed ? 'bg-red-500/40 text-white' : 'bg-white/10'}`} onClick={b.onPress} data-testid={`dock-prep-${b.id}`}>
            {b.label}
          </button>
        ))}
      </div>
    </>
  );
}

const meshColor = (v: number) => {
  const mix = (a: number[], b: number[], f: number) => a.map((c, i) => Math.round(c + (b[i]! - c) * f));
  const [r, g, b] = v < 0.5 ? mix([25, 28, 243], [91, 93, 255], v * 2) : mix([91, 93, 255], [142, 223, 248], (v - 0.5) * 2);
  return `rgb(${r},${g},${b})`;
};

export function MeshTile({ cells, range }: { cells: number[]; range: number }) {
  const { t } = useTranslation();
  return (
    <>
      <Caption>{t('workshop.dock.mesh')}</Caption>
      <div className="flex items-end gap-3">
        <div className="grid w-[140px] grid-cols-7 gap-0.5">
          {cells.map((v, i) => (
            <span key={i} className="workshop-mesh-cell aspect-square rounded-sm" style={{ background: meshColor(v), animationDelay: `${(Math.floor(i / 7) + (i % 7)) * 18}ms` }} />
          ))}
        </div>
        <span className="text-xs text-muted-foreground">{t('workshop.dock.meshRange', { value: range })}</span>
      </div>
    </>
  );
}

const MARK_LOOK: Record<ChainMark, string> = {
  ok: 'border-emerald-400/50 bg-chain-ok-surface text-emerald-200',
  broken: 'workshop-chain-broken border-red-400 bg-chain-broken-surface text-red-200',
  unknown: 'border-white/10 bg-chain-unknown-surface text-muted-foreground',
};

interface ChainTileProps {
  isHub: boolean;
  vpnDown: boolean;
  reasonKey: string | null;
  seen: string | null;
  lastKnown: { file: string; percent: number | null } | null;
}

export function ChainTile({ isHub, vpnDown, reasonKey, seen, lastKnown }: ChainTileProps) {
  const { t } = useTranslation();
  const nodes = chainNodes(isHub, vpnDown, reasonKey);
  const broken = nodes.findIndex((n) => n.mark === 'broken');
  return (
    <>
      <div className="mb-3 flex items-baseline justify-between gap-2">
        <span className="text-[11px] uppercase tracking-wide text-muted-foreground">{t('workshop.dock.chainTitle')}</span>
        {seen && (
          <span className="text-[11px] text-muted-foreground" data-testid="dock-seen">
            {t('workshop.dock.seenAgo', { time: seen })}
          </span>
        )}
      </div>
      <div className="relative flex items-center justify-between" data-testid="dock-chain">
        <span className="absolute left-4 right-4 top-1/2 h-px bg-white/15" />
        {broken > 0 && (
          <span
            className="workshop-chain-hop absolute top-1/2 h-2 w-2 -translate-y-1/2 rounded-full bg-accent-purple"
            style={{ ['--hop' as string]: `${(broken / (nodes.length - 1)) * 100}%` }}
          />
        )}
        {nodes.map((node) => (
          <span key={node.node} className={`relative z-10 rounded-full border px-2.5 py-1 text-xs ${MARK_LOOK[node.mark]}`} data-mark={node.mark} data-node={node.node}>
            {t(`workshop.dock.chain.${node.node}`)}
          </span>
        ))}
      </div>
      {lastKnown && (
        <span className="mt-3 block text-xs text-muted-foreground" data-testid="dock-last-known">
          {lastKnown.percent === null
            ? t('workshop.dock.lastKnownFile', { file: lastKnown.file })
            : t('workshop.dock.lastKnown', { file: lastKnown.file, percent: lastKnown.percent })}
        </span>
      )}
    </>
  );
}
