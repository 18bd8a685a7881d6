// The ring of actions around a printer, with its action search and camera peek.
import {
  ArrowUpDown,
  Box,
  Check,
  CircleHelp,
  ExternalLink,
  Factory,
  Link,
  Minus,
  MoreHorizontal,
  Move,
  Pause,
  Pencil,
  Play,
  Plus,
  Power,
  RotateCcw,
  Stethoscope,
  Terminal,
  Trash2,
  Undo2,
  Wrench,
  X,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import type { ActionItem } from './actions';
import { CameraPeek } from './CameraPeek';
import { ArmedPress } from './commands';
import type { OpenRing } from './hoverMenu';
import { SHAPE_HEIGHT } from './layout';
import {
  bubbleAngles,
  bubbleOffset,
  levelEntries,
  peekPlace,
  ringCentre,
  ringRadius,
  ringSlots,
  searchActions,
  searchCandidates,
  searchTop,
  SEARCH_SIZE,
  zoomedPeek,
  type PeekPlace,
} from './ring';
import { useSameValue } from '../kit/useSameValue';
import type { CameraFrame } from './useCameraFrame';
import { MENU_PART, type RingBounds } from './useHoverMenu';
import { STATE_LOOK, type PrinterView } from './viewModel';

const STAYS_OPEN = new Set(['zUp', 'zDown']);
export const JOB_ACTIONS = new Set(['pause', 'resume', 'cancel', 'recancel', 'restartFile', 'repeat', 'zUp', 'zDown', 'restart']);
const HELD_GRACE_MS = 250;
const FOLLOW_PX = 0.2;
const ICONS: Record<string, LucideIcon> = {
  pause: Pause,
  play: Play,
  cancel: X,
  redo: RotateCcw,
  zOffset: ArrowUpDown,
  minus: Minus,
  plus: Plus,
  open: ExternalLink,
  move: Move,
  check: Check,
  why: CircleHelp,
  terminal: Terminal,
  power: Power,
  fix: Wrench,
  diagnostics: Stethoscope,
  participation: Factory,
  rename: Pencil,
  model: Box,
  pair: Link,
  delete: Trash2,
  more: MoreHorizontal,
};

/** Moves the focus `step` bubbles on through a ring's enabled bubbles, wrapping. */
export function moveRingFocus(ring: ParentNode | null, step: number) {
  const buttons = [...(ring?.querySelectorAll<HTMLButtonElement>('[role=menuitem]:not([disabled])') ?? [])];
  if (buttons.length === 0) return;
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  buttons[(at + step + buttons.length) % buttons.length]!.focus();
}

export type Project = (x: number, y: number, z: number) => { x: number; y: number; behind: boolean };

export interface RingProps {
  view: PrinterView;
  items: ActionItem[];
  /** Whether an item can not be pressed now (held, or the printer is busy with an action). */
  isLocked: (item: ActionItem) => boolean;
  /** The file a "Start again" bubble restarts. */
  restartFile: string | null;
  ring: OpenRing;
  project: Project;
  bounds: RingBounds;
  query: string;
  closing: boolean;
  camera: CameraFrame;
  onQuery: (query: string) => void;
  /** An action pressed; `peek` is the camera peek's place for a job action's command peek. */
  onRun: (id: string, peek: PeekPlace | null) => void;
  onClose: () => void;
  onOpenCamera: () => void;
  /** Called with a function that moves the ring to the printer's place; the page calls it on every frame. */
  follow: (move: (() => void) | null) => void;
}

export function RingMenu({ view, items, isLocked, restartFile, ring, project, bounds, query, closing, camera, onQuery, onRun, onClose, onOpenCamera, follow }: RingProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const armed = useRef(new ArmedPress());
  const [path, setPath] = useState<string[]>([]);
  const [active, setActive] = useState(0);
  const [pointed, setPointed] = useState<number | null>(null);
  const [, redraw] = useState(0);
  const heldUntil = useRef(new Map<string, number>());
  const height = SHAPE_HEIGHT[view.shape];
  // Fixed at opening (each opening mounts a new ring); only the centre follows the printer.
  const [placement] = useState(() => {
    const top = project(view.x, height, view.z);
    const foot = project(view.x, 0, view.z);
    const radius = ringRadius(Math.abs(foot.y - top.y), ringSlots(items), bounds.width);
    const at = project(view.x, 0.54 * height, view.z);
    const centre = ringCentre(at.x, at.y, bounds.width, bounds.height);
    const peek = peekPlace({ centre, radius, pointer: ring.pointer, printerTop: top.y, clear: bounds.clear, width: bounds.width, height: bounds.height });
    return { radius, centre, peek, zoomed: zoomedPeek(peek, bounds.width, bounds.height) };
  });

  useEffect(() => {
    let last = { x: NaN, y: NaN };
    const move = () => {
      const point = project(view.x, 0.54 * height, view.z);
      const centre = ringCentre(point.x, point.y, bounds.width, bounds.height);
      if (Math.abs(centre.x - last.x) <= FOLLOW_PX && Math.abs(centre.y - last.y) <= FOLLOW_PX) return;
      last = centre;
      if (root.current) root.current.style.transform = `translate(${centre.x.toFixed(1)}px, ${centre.y.toFixed(1)}px)`;
    };
    move();
    follow(move);
    return () => follow(null);
  }, [follow, height, project, bounds.height, bounds.width, view.x, view.z]);
  useEffect(() => {
    if (query) search.current?.focus();
    setActive(0);
  }, [query]);

  // A bubble that just stopped being a held placeholder ignores presses for a moment.
  const holds = useSameValue(items.map((i) => ({ id: i.id, isHeld: !!i.isHeld })));
  const wasHeld = useRef(new Set<string>());
  useEffect(() => {
    const now = performance.now();
    for (const i of holds) {
      if (wasHeld.current.has(i.id) && !i.isHeld) heldUntil.current.set(i.id, now + HELD_GRACE_MS);
    }
    wasHeld.current = new Set(holds.filter((i) => i.isHeld).map((i) => i.id));
  }, [holds]);

  let level = items;
  for (const id of path) level = level.find((i) => i.id === id)?.children ?? [];
  const scope = `${view.id}|${view.state}|${path.join('/')}`;
  const armedId = armed.current.armedId(performance.now(), scope);
  const labelOf = (item: ActionItem) => item.label ?? t(armedId === item.id ? item.confirmKey! : item.labelKey);
  const results = query ? searchActions(searchCandidates(items, labelOf), query, (id) => t(`workshop.search.aliases.${id}`, { defaultValue: '' }), ringSlots(items)) : null;
  const entries = results ? results.map((r) => r.item) : levelEntries(level, path.length > 0);

  // Opening by keyboard puts the focus on the first bubble.
  useEffect(() => {
    if (ring.byKeyboard) root.current?.querySelector<HTMLButtonElement>('[role=menuitem]:not([disabled])')?.focus();
  }, [ring.byKeyboard, path.length]);

  const press = (item: ActionItem) => {
    if (closing || isLocked(item) || (heldUntil.current.get(item.id) ?? 0) > performance.now()) return;
    if (item.children) {
      setPath([...path, item.id]);
      onQuery('');
      return;
    }
    const runs = armed.current.press(item.id, !!item.danger, performance.now(), scope);
    redraw((n) => n + 1);
    if (!runs) return;
    onRun(item.id, JOB_ACTIONS.has(item.id) && !camera.hasNoCamera && view.state !== 'muted' ? placement.peek : null);
    if (!STAYS_OPEN.has(item.id)) onClose();
  };

  const angles = bubbleAngles(entries.length);
  const { radius } = placement;
  const colour = STATE_LOOK[view.state].color;
  const spokeAt = results ? active : pointed;
  const spokeAngle = spokeAt !== null && angles[spokeAt] !== undefined ? angles[spokeAt] : null;
  const showsPeek = view.state !== 'muted' && !camera.hasNoCamera;
  return (
    <>
      <div
        ref={root}
        className={`workshop-ring absolute left-0 top-0 ${closing ? 'workshop-ring-closing pointer-events-none' : ''}`}
        data-testid="ring-menu"
        data-printer={view.id}
        data-ring-radius={radius}
        role="menu"
        aria-label={t('workshop.ring.label', { name: view.name })}
        {...{ [MENU_PART]: '' }}
        onKeyDown={(event) => {
          if ((event.target as HTMLElement).tagName === 'INPUT') return;
          const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
          if (step) {
            event.preventDefault();
            event.stopPropagation();
            moveRingFocus(root.current, step);
          }
        }}
      >
        <svg
          className="workshop-ring-circle pointer-events-none absolute overflow-visible"
          style={{ left: -radius, top: -radius }}
          width={radius * 2}
          height={radius * 2}
          aria-hidden="true"
        >
          <circle cx={radius} cy={radius} r={radius - 1} fill="none" stroke="rgba(255,255,255,.32)" strokeWidth="1.2" strokeDasharray="1.5 7" />
          {spokeAngle !== null && (
            <line
              x1={radius + bubbleOffset(spokeAngle, radius * 0.32).x}
              y1={radius + bubbleOffset(spokeAngle, radius * 0.32).y}
              x2={radius + bubbleOffset(spokeAngle, radius * 0.78).x}
              y2={radius + bubbleOffset(spokeAngle, radius * 0.78).y}
              style={{ stroke: colour }}
              strokeWidth="1.5"
              strokeDasharray="4 5"
              data-testid="ring-spoke"
            />
          )}
        </svg>
        {entries.map((entry, i) => {
          const offset = bubbleOffset(angles[i]!, radius);
          const isBack = entry === 'back';
          const item = isBack ? null : entry;
          const isArmed = item ? armedId === item.id : false;
          const Icon = isBack ? Undo2 : (ICONS[item!.icon] ?? ICONS[item!.id] ?? MoreHorizontal);
          const fly = { '--fly-x': `${-offset.x}px`, '--fly-y': `${-offset.y}px`, animationDelay: `${i * 34}ms` } as CSSProperties;
          return (
            <button
              key={isBack ? 'back' : item!.id}
              role="menuitem"
              title={item?.id === 'restartFile' ? t('workshop.actions.restartOffer') : undefined}
              data-testid={`ring-${isBack ? 'back' : item!.id}`}
              disabled={item ? isLocked(item) : false}
              className={
                `workshop-bubble pointer-events-auto absolute flex w-[92px] flex-col items-center gap-1 text-[11px] ` +
                `${results && i === active ? 'workshop-ring-active' : ''} ${item?.danger ? 'workshop-bubble-danger' : ''} ${isArmed ? 'workshop-bubble-armed' : ''}`
              }
              style={{ left: offset.x - 46, top: offset.y - 30, ...fly }}
              onPointerEnter={() => setPointed(i)}
              onPointerLeave={() => setPointed((p) => (p === i ? null : p))}
              onFocus={() => setPointed(i)}
              onClick={() => (isBack ? setPath(path.slice(0, -1)) : press(item!))}
            >
              <span className="workshop-bubble-button flex h-[60px] w-[60px] items-center justify-center rounded-full border border-white/15 bg-workshop-panel/90">
                <Icon size={23} strokeWidth={1.8} aria-hidden="true" />
              </span>
              <span className="max-w-[112px] rounded bg-black/60 px-1.5 py-0.5 text-center leading-tight">{isBack ? t('workshop.actions.back') : labelOf(item!)}</span>
              {item?.id === 'restartFile' && restartFile && (
                <span className="max-w-[112px] truncate text-[10px] text-muted-foreground">{t('workshop.actions.restartOfferFile', { file: restartFile })}</span>
              )}
              {results && results[i]?.parentLabel && <span className="max-w-[112px] truncate text-[10px] text-muted-foreground">{results[i]!.parentLabel}</span>}
            </button>
          );
        })}
        {results && results.length === 0 && <span className="absolute -translate-x-1/2 whitespace-nowrap text-xs text-muted-foreground">{t('workshop.search.empty')}</span>}
        <div
          className="pointer-events-auto absolute flex items-center gap-1 rounded-xl border border-white/15 bg-workshop-panel/90 px-2"
          style={{ left: -SEARCH_SIZE.width / 2, top: searchTop(radius), width: SEARCH_SIZE.width, height: SEARCH_SIZE.height }}
          data-menu-search=""
        >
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
          {query && (
            <button className="text-xs text-muted-foreground" aria-label={t('workshop.search.clear')} onClick={() => onQuery('')}>
              ×
            </button>
          )}
        </div>
        <span className="sr-only" role="status">
          {results
            ? results.length
              ? t('workshop.search.foundActive', { count: results.length, label: labelOf(results[active]?.item ?? results[0]!.item) })
              : t('workshop.search.empty')
            : ''}
        </span>
      </div>
      {showsPeek && !closing && <CameraPeek name={view.name} frame={camera} place={placement.peek} zoomed={placement.zoomed} onOpenCamera={onOpenCamera} testId="camera-peek" />}
    </>
  );
}
