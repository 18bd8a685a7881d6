// The ring of actions around a printer, with its action search.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ActionItem } from './actions';
import { ArmedPress } from './commands';
import { SHAPE_HEIGHT } from './layout';
import { bubbleAngles, bubbleOffset, levelEntries, ringCentre, ringRadius, ringSlots, searchActions, searchCandidates } from './ring';
import type { PrinterView } from './viewModel';

const STAYS_OPEN = new Set(['zUp', 'zDown']);

export interface RingProps {
  view: PrinterView;
  items: ActionItem[];
  project: (x: number, y: number, z: number) => { x: number; y: number; behind: boolean };
  size: { width: number; height: number };
  query: string;
  onQuery: (query: string) => void;
  onRun: (id: string) => void;
  onClose: () => void;
  /** Called with a function that moves the ring to the printer's place; the page calls it on every frame. */
  follow: (move: (() => void) | null) => void;
}

export function RingMenu({ view, items, project, size, query, onQuery, onRun, onClose, follow }: RingProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const armed = useRef(new ArmedPress());
  const [path, setPath] = useState<string[]>([]);
  const [active, setActive] = useState(0);
  const [, redraw] = useState(0);
  const height = SHAPE_HEIGHT[view.shape];
  const placement = useMemo(() => {
    const top = project(view.x, height, view.z);
    const foot = project(view.x, 0, view.z);
    return { radius: ringRadius(Math.abs(foot.y - top.y), ringSlots(items), size.width) };
    // Fixed at opening.
  }, []);
  useEffect(() => {
    const move = () => {
      const point = project(view.x, 0.54 * height, view.z);
      const centre = ringCentre(point.x, point.y, size.width, size.height);
      if (root.current) root.current.style.transform = `translate(${Math.round(centre.x)}px, ${Math.round(centre.y)}px)`;
    };
    move();
    follow(move);
    return () => follow(null);
  }, [follow, height, project, size.height, size.width, view.x, view.z]);
  useEffect(() => {
    if (query) search.current?.focus();
    setActive(0);
  }, [query]);

  let level = items;
  for (const id of path) level = level.find((i) => i.id === id)?.children ?? [];
  const labelOf = (item: ActionItem) => item.label ?? t(armed.current.armedId(performance.now(), scopeOf()) === item.id ? item.confirmKey! : item.labelKey);
  function scopeOf() {
    return `${view.id}|${view.state}|${path.join('/')}`;
  }
  const results = query ? searchActions(searchCandidates(items, labelOf), query, (id) => t(`workshop.search.aliases.${id}`, { defaultValue: '' }), ringSlots(items)) : null;
  const entries = results ? results.map((r) => r.item) : levelEntries(level, path.length > 0);

  const press = (item: ActionItem) => {
    if (item.children) {
      setPath([...path, item.id]);
      onQuery('');
      return;
    }
    const runs = armed.current.press(item.id, !!item.danger, performance.now(), scopeOf());
    redraw((n) => n + 1);
    if (!runs) return;
    onRun(item.id);
    if (!STAYS_OPEN.has(item.id)) onClose();
  };

  const angles = bubbleAngles(entries.length);
  return (
    <div ref={root} className="pointer-events-none absolute left-0 top-0" data-testid="ring-menu" data-printer={view.id} role="menu" aria-label={t('workshop.ring.label', { name: view.name })}>
      <div
        className="workshop-ring-circle absolute rounded-full border border-dashed border-white/25"
        style={{ width: placement.radius * 2, height: placement.radius * 2, left: -placement.radius, top: -placement.radius }}
      />
      {entries.map((entry, i) => {
        const offset = bubbleOffset(angles[i]!, placement.radius);
        const isBack = entry === 'back';
        const item = isBack ? null : entry;
        const isArmed = item ? armed.current.armedId(performance.now(), scopeOf()) === item.id : false;
        return (
          <button
            key={isBack ? 'back' : item!.id}
            role="menuitem"
            data-testid={`ring-${isBack ? 'back' : item!.id}`}
            disabled={item?.isHeld}
            className={`pointer-events-auto absolute flex w-[92px] flex-col items-center gap-1 text-[11px] ${results && i === active ? 'workshop-ring-active' : ''}`}
            style={{ left: offset.x - 46, top: offset.y - 30 }}
            onClick={() => (isBack ? setPath(path.slice(0, -1)) : press(item!))}
          >
            <span className={`flex h-[60px] w-[60px] items-center justify-center rounded-full border text-lg ${isArmed ? 'border-red-400 bg-red-500/70 shadow-[0_0_0_7px_rgba(255,80,80,.25)]' : item?.danger ? 'border-white/15 bg-[#0F0C1C]/90 text-red-300' : 'border-white/15 bg-[#0F0C1C]/90'}`}>
              {isBack ? '←' : (item!.label ?? t(item!.labelKey)).slice(0, 1)}
            </span>
            <span className="max-w-[112px] rounded bg-black/60 px-1.5 py-0.5 text-center leading-tight">{isBack ? t('workshop.actions.back') : labelOf(item!)}</span>
          </button>
        );
      })}
      {results && results.length === 0 && <span className="absolute -translate-x-1/2 text-xs text-muted-foreground">{t('workshop.search.empty')}</span>}
      <div className="pointer-events-auto absolute flex h-9 w-[228px] items-center gap-1 rounded-xl border border-white/15 bg-[#0F0C1C]/90 px-2" style={{ left: -114, top: placement.radius + 76 }}>
        <input
          ref={search}
          value={query}
          placeholder={t('workshop.search.placeholder')}
          aria-label={t('workshop.search.label', { name: view.name })}
          data-testid="ring-search"
          className="min-w-0 flex-1 bg-transparent text-xs outline-none"
          onChange={(e) => onQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              if (query) onQuery('');
              else onClose();
            } else if (e.key === 'Enter' && results?.[active]) press(results[active]!.item);
            else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && results?.length) {
              e.preventDefault();
              setActive((active + (e.key === 'ArrowDown' ? 1 : results.length - 1)) % results.length);
            }
          }}
        />
        {query && <button className="text-xs text-muted-foreground" aria-label={t('workshop.search.clear')} onClick={() => onQuery('')}>×</button>}
      </div>
      <span className="sr-only" role="status">
        {results ? (results.length ? t('workshop.search.foundActive', { count: results.length, label: labelOf(results[active]?.item ?? results[0]!.item) }) : t('workshop.search.empty')) : ''}
      </span>
    </div>
  );
}
