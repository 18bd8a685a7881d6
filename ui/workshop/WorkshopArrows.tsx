// Previous / next printer buttons at the sides of the scene, shown for a while
// after the pointer moved over the scene.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PrinterView } from './viewModel';

export const ARROWS_SHOW_MS = 2_500;

/** The printers before and after the focused one in tour order (from the overview only "next", to printer 1). */
export function arrowTargets(views: readonly PrinterView[], focusedStop: number): { prev: PrinterView | null; next: PrinterView | null } {
  if (views.length < 2) return { prev: null, next: null };
  const at = (stop: number) => views.find((v) => v.stop === stop) ?? null;
  return { prev: focusedStop > 1 ? at(focusedStop - 1) : null, next: at(focusedStop + 1) };
}

export interface ArrowsProps {
  views: readonly PrinterView[];
  focusedId: string | null;
  visible: boolean;
  dockOpen: boolean;
  onAct: (action: 'prev' | 'next') => void;
  onHover: (hovered: boolean) => void;
}

export function WorkshopArrows({ views, focusedId, visible, dockOpen, onAct, onHover }: ArrowsProps) {
  const { t } = useTranslation();
  const stop = views.find((v) => v.id === focusedId)?.stop ?? 0;
  const { prev, next } = arrowTargets(views, stop);
  if (views.length < 2) return null;
  const arrow = (side: 'prev' | 'next', target: PrinterView | null) =>
    target && (
      <button
        type="button"
        tabIndex={-1}
        className={
          `workshop-arrow pointer-events-auto absolute top-1/2 flex h-11 w-11 -translate-y-1/2 items-center justify-center ` +
          `rounded-full border border-white/15 bg-workshop-panel/80 ${side === 'prev' ? 'left-0' : 'right-0'} ${visible ? '' : 'workshop-arrow-hidden'}`
        }
        aria-label={t(`workshop.arrows.${side}`, { name: target.name })}
        data-testid={`workshop-arrow-${side}`}
        data-workshop-arrow=""
        onMouseDown={(event) => event.preventDefault()}
        onPointerEnter={() => onHover(true)}
        onPointerLeave={() => onHover(false)}
        onClick={() => onAct(side)}
      >
        {side === 'prev' ? <ChevronLeft size={20} aria-hidden="true" /> : <ChevronRight size={20} aria-hidden="true" />}
      </button>
    );
  return (
    <div className={`workshop-arrows pointer-events-none absolute left-6 top-[120px] ${dockOpen ? 'right-[400px]' : 'right-6'}`} data-testid="workshop-arrows">
      {arrow('prev', prev)}
      {arrow('next', next)}
    </div>
  );
}
