// One heater: reading, target and power; a click types a new target.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../kit';
import type { HeaterLimit } from '../../services/printers/heaterLimits';
import type { Heater } from '../hooks/useHeaters';
import { useTemperatureEditor } from '../hooks/useTemperatureEditor';
import { splitTemperature } from '../../services/production/plastics';
import type { HeaterCardDef } from './heaterCards';

const HAZE_FADE_MS = 850;

interface Props {
  card: HeaterCardDef;
  heater: Heater;
  limit: HeaterLimit | null;
  disabled: boolean;
  haze: 'rich' | 'subtle';
  flash: number;
  /** The reading is the last one known: the printer stopped answering. */
  stale: boolean;
  onApply: (target: number) => void;
}

export function HeaterCard({ card, heater, limit, disabled, haze, flash, stale, onApply }: Props) {
  const { t } = useTranslation();
  const editor = useTemperatureEditor(onApply, limit);
  const input = useRef<HTMLInputElement>(null);
  const [effect, setEffect] = useState<{ kind: 'ignite' | 'frost'; key: number } | null>(null);
  const [fading, setFading] = useState(false);
  const previousTarget = useRef(heater.target);

  useEffect(() => {
    const before = previousTarget.current;
    previousTarget.current = heater.target;
    if (before > 0 && heater.target === 0) {
      setEffect({ kind: 'frost', key: Date.now() });
      setFading(true);
      const timer = setTimeout(() => setFading(false), HAZE_FADE_MS);
      return () => clearTimeout(timer);
    }
  }, [heater.target]);
  useEffect(() => {
    if (flash > 0) setEffect({ kind: 'ignite', key: flash });
  }, [flash]);
  useEffect(() => {
    if (editor.isEditing) input.current?.focus();
  }, [editor.isEditing]);

  const commit = () => {
    const target = editor.commit();
    if (target !== null && target > 0) setEffect({ kind: 'ignite', key: Date.now() });
  };
  const { whole, tenths } = splitTemperature(heater.temperature);
  const power = Math.min(100, Math.max(0, heater.power * 100));
  const above = editor.action === 'aboveMax';

  return (
    <div
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled}
      data-testid={`heater-card-${card.id}`}
      onClick={() => !disabled && !editor.isEditing && editor.open()}
      onKeyDown={(event) => {
        if (!disabled && !editor.isEditing && (event.key === 'Enter' || event.key === ' ')) {
          event.preventDefault();
          editor.open();
        }
      }}
      className={cn(
        'relative flex min-w-0 flex-col gap-1 overflow-hidden rounded-xl border border-white/10 bg-white/[0.04] p-3 text-left transition-colors',
        !disabled && 'cursor-pointer hover:border-white/25',
        disabled && 'opacity-60',
      )}
      style={{ borderColor: editor.isEditing ? card.colour : undefined }}
    >
      {(heater.isHeating || fading) && (
        <span
          aria-hidden
          className={cn(
            'pointer-events-none absolute inset-0 transition-opacity duration-[850ms]',
            heater.isHeating ? 'opacity-100' : 'opacity-0',
            haze === 'rich' && heater.isHeating && 'animate-pulse',
          )}
          style={{ background: `radial-gradient(120% 80% at 50% 120%, ${card.colour}${haze === 'rich' ? '40' : '22'}, transparent 70%)` }}
        />
      )}
      {effect && (
        <span
          key={effect.key}
          aria-hidden
          className="pointer-events-none absolute inset-0 animate-[ping_0.6s_ease-out_1] rounded-xl"
          style={{ boxShadow: `inset 0 0 24px ${effect.kind === 'ignite' ? card.colour : 'var(--color-cooling)'}` }}
          onAnimationEnd={() => setEffect(null)}
        />
      )}
      <span className="relative flex items-center gap-1.5 text-xs text-muted-foreground">
        <span className="h-2 w-2 rounded-full" style={{ background: card.colour }} />
        {t(card.labelKey)}
        {card.badge !== null && <span className="rounded bg-white/10 px-1 text-[10px]">{card.badge}</span>}
        {heater.atTarget && (
          <span className="text-green-400" aria-hidden>
            ✓
          </span>
        )}
        {heater.target > 0 && <span className="ml-auto font-mono">→ {Math.round(heater.target)}°</span>}
      </span>
      {editor.isEditing ? (
        <span className="relative flex items-center gap-1" onClick={(event) => event.stopPropagation()}>
          <input
            ref={input}
            inputMode="numeric"
            aria-label={t(card.labelKey)}
            data-testid={`heater-input-${card.id}`}
            className={cn('w-16 rounded-md border bg-black/30 px-2 py-1 font-mono text-lg outline-none', above ? 'border-red-500 text-red-400' : 'border-white/20')}
            value={editor.value}
            placeholder={heater.target > 0 ? String(Math.round(heater.target)) : '°C'}
            onChange={(event) => editor.change(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') commit();
              if (event.key === 'Escape') editor.cancel();
            }}
            onBlur={(event) => {
              if (event.relatedTarget && event.currentTarget.parentElement?.contains(event.relatedTarget)) return;
              if (editor.action === 'cool' || !editor.showSave) editor.cancel();
            }}
          />
          {editor.showSave && (
            <button type="button" data-testid={`heater-save-${card.id}`} className="rounded-md border border-white/20 px-2 py-1 text-xs hover:bg-white/10" onClick={commit}>
              {t(editor.action === 'cool' ? 'pp.cooling' : 'pp.setTemperature')}
            </button>
          )}
          {above && editor.maxTemp !== null && (
            <span className="text-xs text-red-400">
              {t('pp.heaterMaxShort')} {editor.maxTemp}
              <span className="sr-only">{t('pp.heaterMaxTemp', { max: editor.maxTemp })}</span>
            </span>
          )}
        </span>
      ) : (
        <span
          className={cn('relative font-mono', stale && 'text-muted-foreground')}
          data-testid={`heater-temp-${card.id}`}
          data-stale={stale || undefined}
          title={stale ? t('pp.lastKnownValues') : undefined}
        >
          <span className="text-2xl">{whole}</span>
          <span className="text-sm text-muted-foreground">{tenths !== null && `.${tenths}`}°C</span>
        </span>
      )}
      <span className="relative h-1 overflow-hidden rounded bg-white/10">
        <span className="block h-full" style={{ width: `${power}%`, background: card.colour }} />
      </span>
    </div>
  );
}
