// The preview's layer rail: up and down buttons, the top and bottom layer of
// the range with their heights, two thumbs, and "All" / "One".
import { motion } from 'framer-motion';
import { ChevronDown, ChevronUp } from 'lucide-react';
import { useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { LayerEntry } from './layerTable';
import type { overlayMotion } from './overlayMotion';
import { moveRange, wheelSteps, type LayerRange } from './rail';
import { formatNumber } from '../../kit';

// Vertical range inputs, lowest value at the bottom.
const VERTICAL = { WebkitAppearance: 'slider-vertical', writingMode: 'vertical-lr', direction: 'rtl' } as const;

export function LayerRail({
  table,
  range,
  onRange,
  onKey,
  motionProps,
}: {
  table: LayerEntry[];
  range: LayerRange;
  onRange: (update: (range: LayerRange) => LayerRange) => void;
  onKey: (event: KeyboardEvent) => void;
  motionProps: ReturnType<typeof overlayMotion>;
}) {
  const { t, i18n } = useTranslation();
  const wheel = useRef(0);
  const last = table.length - 1;
  const step = (delta: number) => onRange((r) => moveRange(r, delta, table.length, false));
  return (
    <motion.nav
      {...motionProps}
      aria-label={t('printFiles.preview.layers')}
      className="absolute bottom-4 right-3 top-14 flex w-[78px] flex-col items-center gap-1 rounded-[14px] bg-black/60 py-2 text-[11px] text-white/80 backdrop-blur"
      onKeyDown={onKey}
      onWheel={(event) => {
        const { steps, rest } = wheelSteps(wheel.current, event.deltaY);
        wheel.current = rest;
        if (steps !== 0) step(steps);
      }}
      data-testid="layer-rail"
    >
      <button type="button" aria-label={t('printFiles.preview.layerUp')} onClick={() => step(1)} className="rounded p-1 hover:bg-white/10">
        <ChevronUp className="h-4 w-4" />
      </button>
      <span className="tabular-nums">{table[range.high] && formatNumber(table[range.high].z, 2, i18n.language)}</span>
      <span className="text-sm font-semibold tabular-nums" data-testid="rail-top">
        {range.high + 1}
      </span>
      <div className="flex min-h-0 flex-1 items-stretch justify-center gap-1 py-1">
        <input
          type="range"
          min={0}
          max={last}
          value={range.low}
          aria-label={t('printFiles.preview.bottomLayer')}
          onChange={(event) => onRange((r) => ({ low: Math.min(r.high, Number(event.target.value)), high: r.high }))}
          className="h-full w-4 opacity-70"
          style={VERTICAL}
        />
        <input
          type="range"
          min={0}
          max={last}
          value={range.high}
          aria-label={t('printFiles.preview.topLayer')}
          onChange={(event) => onRange((r) => ({ low: r.low, high: Math.max(r.low, Number(event.target.value)) }))}
          className="h-full w-4"
          style={VERTICAL}
        />
      </div>
      <span className="tabular-nums">{table[range.low] && formatNumber(table[range.low].z, 2, i18n.language)}</span>
      <button type="button" aria-label={t('printFiles.preview.layerDown')} onClick={() => step(-1)} className="rounded p-1 hover:bg-white/10">
        <ChevronDown className="h-4 w-4" />
      </button>
      <button type="button" className="rounded px-1.5 py-0.5 hover:bg-white/10" onClick={() => onRange(() => ({ low: 0, high: last }))}>
        {t('printFiles.preview.all')}
      </button>
      <button type="button" className="rounded px-1.5 py-0.5 hover:bg-white/10" onClick={() => onRange((r) => ({ low: r.high, high: r.high }))}>
        {t('printFiles.preview.one')}
      </button>
    </motion.nav>
  );
}
