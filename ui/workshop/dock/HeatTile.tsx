// The dock's heaters: a grid of cards, one opening into its dial with the
// others as chips, and while the printer rests the material presets.
import { Flame } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useElementSize } from '../../kit/useElementSize';
import { useSameValue } from '../../kit/useSameValue';
import { useTranslation } from 'react-i18next';
import type { MaterialPreset } from '../../services/production/inventoryApi';
import { balancedColumns, isTargetReached, REACHED_COLOUR, splitTemperature } from '../../services/production/plastics';
import type { DockCommand } from '../commands';
import { dockHeaters, type PrinterFacts } from '../dockModel';
import { HeaterDial } from './HeaterDial';
import { usePending } from './usePending';

interface HeatTileProps {
  facts: PrinterFacts | null;
  resting: boolean;
  presets: readonly MaterialPreset[];
  send: (command: DockCommand) => void;
}

export function HeatTile({ facts, resting, presets, send }: HeatTileProps) {
  const { t } = useTranslation();
  const heaters = dockHeaters(facts);
  const [open, setOpen] = useState<string | null>(null);
  const cards = useRef(new Map<string, HTMLButtonElement>());
  const tile = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const { height } = useElementSize(body);
  const dialHeater = heaters.find((h) => h.object === open) ?? null;
  const [pending, hold] = usePending<string, number | null>();
  const columns = balancedColumns(heaters.length, 3);
  // A rising target flashes its card warm once.
  const targets = useRef(new Map<string, number>());
  const [flashes, setFlashes] = useState<ReadonlySet<string>>(new Set());
  const heaterTargets = useSameValue(heaters.map((h) => ({ object: h.object, target: h.reading?.target ?? null })));
  useEffect(() => {
    const risen: string[] = [];
    for (const { object, target } of heaterTargets) {
      if (target === null) continue;
      const before = targets.current.get(object);
      if (before !== undefined && target > before) risen.push(object);
      targets.current.set(object, target);
    }
    if (risen.length) setFlashes((f) => new Set([...f, ...risen]));
  }, [heaterTargets]);

  // Brought into view when a dial opens, not again on every reading while it stays open.
  const dialObject = dialHeater?.object ?? null;
  useEffect(() => {
    if (dialObject) tile.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [dialObject]);

  const setTarget = (object: string, value: number, current: number | null) => {
    hold(object, value);
    send({ kind: 'heater', heater: object, target: value, mustBeFree: resting && Math.abs(value - (current ?? 0)) > 30 });
  };
  const close = (fromKeyboard: boolean) => {
    const object = open;
    setOpen(null);
    if (fromKeyboard && object) setTimeout(() => cards.current.get(object)?.focus(), 0);
  };
  const presetCommand = (preset: MaterialPreset): DockCommand => ({
    kind: 'heaters',
    targets: [
      { heater: 'extruder', target: preset.nozzle },
      { heater: 'heater_bed', target: preset.bed },
      ...(facts?.chamber && typeof preset.chamber === 'number' ? [{ heater: facts.chamber.object, target: preset.chamber }] : []),
    ],
  });

  return (
    <div ref={tile} className="workshop-heat overflow-hidden" style={height ? { height } : undefined} data-open={open ?? ''}>
      <div ref={body} className="flex flex-col gap-2">
        {dialHeater ? (
          <>
            <div className="flex flex-wrap gap-1.5">
              {heaters
                .filter((h) => h !== dialHeater)
                .map((h) => (
                  <button
                    key={h.object}
                    className="flex items-center gap-1 rounded-full bg-white/[0.06] px-2 py-0.5 text-[11px] tabular-nums"
                    onClick={() => setOpen(h.object)}
                    data-testid={`dial-chip-${h.object}`}
                  >
                    <span className="h-1.5 w-1.5 rounded-full" style={{ background: h.color }} />
                    {h.reading ? `${Math.round(h.reading.now)}°` : '—'}
                  </button>
                ))}
            </div>
            <div className="workshop-dial-open">
              <HeaterDial
                key={dialHeater.object}
                heater={dialHeater}
                label={t(dialHeater.labelKey)}
                busy={!resting}
                pending={pending(dialHeater.object, dialHeater.reading?.target ?? null)}
                onSet={(value) => setTarget(dialHeater.object, value, dialHeater.reading?.target ?? null)}
                onClose={close}
              />
            </div>
          </>
        ) : (
          <div className="grid gap-2" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {heaters.map((h) => {
              const reading = h.reading;
              const target = pending(h.object, reading?.target ?? null);
              const reached = !!reading && isTargetReached(reading.now, target);
              const heating = !!reading && target !== null && target > reading.now + 2;
              const { whole, tenths } = splitTemperature(reading?.now ?? Number.NaN);
              return (
                <button
                  key={h.object}
                  ref={(el) => {
                    if (el) cards.current.set(h.object, el);
                    else cards.current.delete(h.object);
                  }}
                  disabled={!reading}
                  aria-label={t('workshop.dock.setTarget', { name: t(h.labelKey) })}
                  data-testid={`heater-${h.object}`}
                  className={
                    `relative flex h-[74px] min-w-0 flex-col justify-between overflow-hidden rounded-xl bg-black/30 px-2 pb-1.5 pt-2 ` +
                    `text-left disabled:opacity-50 ${heating ? 'workshop-heating' : ''} ${flashes.has(h.object) ? 'workshop-heat-flash' : ''}`
                  }
                  style={{ ['--heater' as string]: h.color }}
                  onClick={() => setOpen(h.object)}
                >
                  <span className="flex min-w-0 items-center gap-1 truncate text-[11px] text-muted-foreground">
                    <Flame className="h-3 w-3 shrink-0" style={{ color: h.color }} />
                    {t(h.labelKey)}
                  </span>
                  <span className="text-lg leading-none tabular-nums">
                    {whole}
                    {tenths !== null && <span className="text-xs text-muted-foreground">.{tenths}°</span>}
                  </span>
                  <span className="h-3.5 text-[11px] leading-none text-muted-foreground tabular-nums">{target !== null && target > 0 ? `→ ${Math.round(target)}` : ''}</span>
                  <span
                    className="absolute bottom-0 left-0 h-[3px] transition-[width] duration-500"
                    style={{ width: `${(reading?.power ?? 0) * 100}%`, background: reached ? REACHED_COLOUR : h.color }}
                  />
                </button>
              );
            })}
          </div>
        )}
        {resting && (
          <div className="flex flex-wrap gap-1.5 text-xs" data-testid="dock-presets">
            {presets.map((preset) => (
              <button
                key={preset.material}
                className="rounded-lg bg-white/[0.07] px-2.5 py-1"
                title={`${preset.nozzle} · ${preset.bed}`}
                onClick={() => send(presetCommand(preset))}
              >
                {preset.material}
              </button>
            ))}
            <button className="rounded-lg bg-white/[0.07] px-2.5 py-1 text-sky-200" onClick={() => send({ kind: 'cooldown' })} data-testid="dock-cool">
              {t('workshop.dock.cool')}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
