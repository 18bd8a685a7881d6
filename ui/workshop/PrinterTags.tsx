// The tags above the printers and the add button. Their places and opacities
// are written straight to the elements on each drawn frame (`TagPlacer`).
import { useTranslation } from 'react-i18next';
import { etaSeconds, fleetEtaLabel } from '../services/printers/fleetModel';
import { SHAPE_HEIGHT } from './layout';
import { addButtonOpacity, dropBelow, initials, tagOpacity, type Box, type FlightMark, type TagDensity } from './tags';
import { STATE_LOOK, stateWordKey, type PrinterView } from './viewModel';

const TAG_LIFT = 0.2;
const ADD_HEIGHT = 0.9;
const MOVE_PX = 0.2;
const FADE_STEP = 0.008;

export function StateMark({ view }: { view: PrinterView }) {
  const { color, mark } = STATE_LOOK[view.state];
  return (
    <svg width="9" height="9" viewBox="0 0 9 9" aria-hidden="true" className="shrink-0" data-mark={mark}>
      {mark === 'disc' && <circle cx="4.5" cy="4.5" r="4" style={{ fill: color }} />}
      {mark === 'bars' && <path d="M1.5 1h2v7h-2zM5.5 1h2v7h-2z" style={{ fill: color }} />}
      {mark === 'diamond' && <path d="M4.5 0.5L8.5 4.5L4.5 8.5L0.5 4.5Z" style={{ fill: color }} />}
      {mark === 'triangle' && <path d="M4.5 0.8L8.6 8.2H0.4Z" style={{ fill: color }} />}
      {mark === 'ring' && <circle cx="4.5" cy="4.5" r="3.3" fill="none" style={{ stroke: color }} strokeWidth="1.5" />}
      {mark === 'dash' && <path d="M1 3.7h7v1.6h-7z" style={{ fill: color }} />}
    </svg>
  );
}

const remaining = (view: PrinterView) => (view.state === 'printing' ? etaSeconds(view.live.progress, view.live.printDuration) : null);
const showsPercent = (view: PrinterView) => view.state === 'printing' || view.state === 'paused';

function TagBody({ view, density }: { view: PrinterView; density: TagDensity }) {
  const { t } = useTranslation();
  const color = STATE_LOOK[view.state].color;
  const percent = `${Math.round(view.progress * 100)}%`;
  if (density === 'micro') {
    return (
      <>
        <StateMark view={view} />
        <span className="font-medium">{initials(view.name)}</span>
      </>
    );
  }
  const head = (
    <span className="flex min-w-0 items-center gap-1.5">
      <StateMark view={view} />
      <span className="truncate font-medium">{view.name}</span>
      {showsPercent(view) && (
        <span className="ml-auto tabular-nums" style={{ color }}>
          {percent}
        </span>
      )}
    </span>
  );
  if (density === 'mini') return head;
  const eta = remaining(view);
  return (
    <span className="flex w-full flex-col gap-0.5">
      {head}
      <span className="truncate text-[11px] text-muted-foreground">{eta !== null ? t('workshop.tag.left', { time: fleetEtaLabel(eta, t) }) : t(stateWordKey(view))}</span>
      <span className="mt-0.5 h-[2px] w-full overflow-hidden rounded bg-white/10">
        <span className="block h-full" style={{ width: showsPercent(view) ? percent : 0, background: color }} />
      </span>
    </span>
  );
}

export interface PrinterTagsProps {
  views: readonly PrinterView[];
  density: TagDensity;
  register: (id: string, el: HTMLButtonElement | null) => void;
  onTag: (view: PrinterView) => void;
  onTagFocus: (view: PrinterView) => void;
}

export function PrinterTags({ views, density, register, onTag, onTagFocus }: PrinterTagsProps) {
  const { t } = useTranslation();
  const ordered = [...views].sort((a, b) => a.stop - b.stop);
  return (
    <>
      {ordered.map((view) => {
        const eta = remaining(view);
        const label = [view.name, t(stateWordKey(view)), showsPercent(view) ? `${Math.round(view.progress * 100)}%` : null, eta !== null ? fleetEtaLabel(eta, t) : null]
          .filter(Boolean)
          .join(', ');
        return (
          <button
            key={view.id}
            ref={(el) => register(view.id, el)}
            className={`workshop-tag workshop-tag-${density} pointer-events-auto absolute left-0 top-0 flex items-center gap-1.5 whitespace-nowrap border border-white/10 bg-workshop-panel/80 text-xs`}
            style={{ visibility: 'hidden', zIndex: 100 - view.row }}
            data-testid={`workshop-tag-${view.id}`}
            data-state={view.state}
            data-density={density}
            aria-label={label}
            onFocus={() => onTagFocus(view)}
            onClick={() => onTag(view)}
          >
            <TagBody view={view} density={density} />
          </button>
        );
      })}
    </>
  );
}

export function AddPrinterButton({ onAdd, buttonRef }: { onAdd: () => void; buttonRef: (el: HTMLButtonElement | null) => void }) {
  const { t } = useTranslation();
  return (
    <button
      ref={buttonRef}
      className="pointer-events-auto absolute left-0 top-0 flex h-10 w-10 items-center justify-center rounded-full border border-dashed border-white/40 bg-workshop-panel/60 text-lg text-white/80"
      style={{ visibility: 'hidden' }}
      aria-label={t('dashboard.addPrinter')}
      title={t('dashboard.addPrinter')}
      data-testid="workshop-add"
      onClick={onAdd}
    >
      +
    </button>
  );
}

type Project = (x: number, y: number, z: number) => { x: number; y: number; behind: boolean };

interface Written {
  x: number;
  y: number;
  opacity: number;
}

/**
 * Writes tag places and opacities, touching an element only when it moved 0.2 px or faded by 0.008.
 * Each placed element is a compositing layer of its own, so a move repaints nothing beneath it.
 */
export class TagPlacer {
  private readonly written = new WeakMap<HTMLElement, Written>();

  /** Writes an overlay's place and opacity; `centre` is the transform that puts its anchor at (x, y). */
  place(el: HTMLElement, x: number, y: number, opacity: number, hideBelow: number | null, centre: string) {
    const before = this.written.get(el);
    if (before && Math.abs(before.x - x) <= MOVE_PX && Math.abs(before.y - y) <= MOVE_PX && Math.abs(before.opacity - opacity) <= FADE_STEP) return;
    this.written.set(el, { x, y, opacity });
    el.style.willChange = 'transform, opacity';
    el.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) ${centre}`;
    el.style.opacity = opacity.toFixed(3);
    el.style.visibility = hideBelow !== null && opacity < hideBelow ? 'hidden' : 'visible';
  }

  /** Hides an overlay whose anchor is behind the camera. */
  hide(el: HTMLElement) {
    this.written.delete(el);
    el.style.visibility = 'hidden';
  }

  /**
   * Places every tag above its printer. `controls` are boxes (page px) the tags must never cover;
   * a tag whose printer is behind the camera is hidden.
   */
  placeTags(views: readonly PrinterView[], tags: ReadonlyMap<string, HTMLElement>, project: Project, flight: FlightMark, ringId: string | null, controls: readonly Box[]) {
    for (const view of views) {
      const el = tags.get(view.id);
      if (!el) continue;
      const point = project(view.x, SHAPE_HEIGHT[view.shape] + TAG_LIFT, view.z);
      const hasFocus = el === document.activeElement;
      const opacity = tagOpacity({ behind: point.behind, ringOpen: ringId === view.id, hasFocus, stop: view.stop, flight });
      if (point.behind) {
        this.hide(el);
        continue;
      }
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      const box = { left: point.x - w / 2, top: point.y - h, right: point.x + w / 2, bottom: point.y };
      const y = point.y + dropBelow(box, controls);
      this.place(el, point.x, y, opacity, ringId === view.id ? 0.01 : null, 'translate(-50%, -100%)');
    }
  }

  /** The add button at the add-printer spot: fades as the camera zooms in, hidden while a printer is focused. */
  placeAdd(el: HTMLElement | null, spot: { x: number; z: number }, project: Project, zoom: number, focused: boolean) {
    if (!el) return;
    const point = project(spot.x, ADD_HEIGHT, spot.z);
    if (point.behind || focused) {
      this.hide(el);
      return;
    }
    this.place(el, point.x, point.y, addButtonOpacity(zoom), 0.01, 'translate(-50%, -50%)');
  }
}
