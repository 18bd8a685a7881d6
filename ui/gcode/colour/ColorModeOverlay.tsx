// The colour-mode switch and the legend, stacked over a toolpath scene.
import { Check, Palette } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../kit/DropdownMenu';
import { COLOR_MODES, type ColorMode, type Legend } from './modes';

export function ColorModeSwitch({ mode, onMode }: { mode: ColorMode; onMode: (mode: ColorMode) => void }) {
  const { t } = useTranslation();
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        aria-label={t('printFiles.colour.label')}
        className="flex h-8 items-center gap-1.5 rounded-[8px] border border-white/10 bg-black/60 px-2.5 text-xs text-white backdrop-blur"
        data-testid="color-mode-switch"
      >
        <Palette className="h-3.5 w-3.5" aria-hidden="true" />
        {t(`printFiles.colour.mode.${mode}`)}
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        {COLOR_MODES.map((item) => (
          <DropdownMenuItem key={item} title={t(`printFiles.colour.hint.${item}`)} onSelect={() => onMode(item)}>
            <Check className={`h-3.5 w-3.5 ${item === mode ? 'opacity-100' : 'opacity-0'}`} aria-hidden="true" />
            {t(`printFiles.colour.mode.${item}`)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ColorLegend({ legend }: { legend: Legend }) {
  const { t } = useTranslation();
  const unit = legend.kind === 'continuous' && legend.unitKey ? ` ${t(legend.unitKey)}` : '';
  return (
    <div className="rounded-[8px] bg-black/60 px-2.5 py-2 font-mono text-[11px] text-white/85 backdrop-blur" data-testid="color-legend">
      {legend.kind === 'discrete' ? (
        <ul className="flex flex-col gap-1">
          {legend.items.map((item) => (
            <li key={`${item.labelKey}-${JSON.stringify(item.labelParams ?? {})}`} className="flex items-center gap-2">
              <span className="h-[9px] w-[9px] rounded-sm" style={{ background: item.hex }} />
              {t(item.labelKey, item.labelParams)}
            </li>
          ))}
        </ul>
      ) : legend.flat ? (
        <div className="flex flex-col gap-1">
          <span className="flex items-center gap-2">
            <span className="h-[9px] w-[9px] rounded-sm" style={{ background: legend.stops[0] }} />
            {legend.format(legend.max)}
            {unit}
          </span>
          <span className="text-white/60">{t('printFiles.colour.noVariation')}</span>
        </div>
      ) : (
        <div className="flex w-[148px] flex-col gap-1">
          <span className="h-2 w-full rounded-sm" style={{ background: `linear-gradient(90deg, ${legend.stops.join(', ')})` }} />
          <span className="flex justify-between">
            <span>{legend.format(legend.min)}</span>
            <span className="text-white/60">{unit.trim()}</span>
            <span>{legend.format(legend.max)}</span>
          </span>
        </div>
      )}
    </div>
  );
}

export function ColorModeOverlay({ mode, legend, onMode, showLegend = true }: { mode: ColorMode; legend: Legend | null; onMode: (mode: ColorMode) => void; showLegend?: boolean }) {
  return (
    <div className="pointer-events-auto absolute left-3 top-3 z-10 flex flex-col items-start gap-2">
      <ColorModeSwitch mode={mode} onMode={onMode} />
      {showLegend && legend && <ColorLegend legend={legend} />}
    </div>
  );
}
