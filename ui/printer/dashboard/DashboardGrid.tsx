// The printer dashboard: a measured CSS grid of widget tiles with 1 px rows,
// packed densely by each tile's real height, and its editing controls.
import { lazy, Suspense, useEffect, useRef, useState, type ComponentType, type KeyboardEvent, type LazyExoticComponent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuTrigger } from '../../kit';
import { useElementWidth } from '../hooks/useElementWidth';
import { DashboardEmbedContext } from '../../services/printers/page/embed';
import { cellWidth, COLUMN_GAP, columnsFor, heightFromDrag, rowSpan, tilePixelWidth, tileSpan, TILE_SPACER, UNMEASURED_WIDTH, widthFromDrag } from './geometry';
import { DENSITY_SPANS, isDensityActive, type LayoutOp, type Tile } from './layout';
import { TileBoundary } from './TileBoundary';
import { useDashboardLayout } from './useDashboardLayout';
import { usePrinterPageSlots, type WidgetLoader } from '../../services/printers/page/slots';
import { WidgetStandIn } from './WidgetStandIn';
import { tileContentHeight, widgetDefs, type WidgetCategory } from './widgetDefs';

const DRAG_THRESHOLD = 4;

/** Follows a pointer from `start` and reports the offset; `onEnd` gets the last offset and the pointer event. */
function trackPointer(start: ReactPointerEvent, onMove: (dx: number, dy: number) => void, onEnd: (dx: number, dy: number, event: PointerEvent) => void) {
  const x0 = start.clientX;
  const y0 = start.clientY;
  const move = (event: PointerEvent) => onMove(event.clientX - x0, event.clientY - y0);
  const up = (event: PointerEvent) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    onEnd(event.clientX - x0, event.clientY - y0, event);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
}

const components = new Map<unknown, LazyExoticComponent<ComponentType> | ComponentType>();

/** The component of a widget id: its module, fetched when the tile first renders, else a stand-in. */
function widgetComponent(loaders: Readonly<Record<string, WidgetLoader>>, id: string): ComponentType {
  const key = loaders[id] ?? id;
  let component = components.get(key);
  if (!component) {
    const loader = loaders[id];
    component = loader ? lazy(loader) : () => <WidgetStandIn id={id} />;
    components.set(key, component);
  }
  return component;
}

interface TileProps {
  tile: Tile;
  columns: number;
  cell: number;
  editing: boolean;
  neighbours: { previous: string | null; next: string | null };
  apply: (op: LayoutOp) => void;
}

function DashboardTile({ tile, columns, cell, editing, neighbours, apply }: TileProps) {
  const { t } = useTranslation();
  const widget = widgetDefs.get(tile.widgetId)!;
  const Widget = widgetComponent(usePrinterPageSlots().widgets, tile.widgetId);
  const outer = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [measured, setMeasured] = useState<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const span = tileSpan(tile.w, columns);
  const contentHeight = tileContentHeight(widget, tile.hPx);

  useEffect(() => {
    const node = body.current;
    if (!node) return;
    const observer = new ResizeObserver(() => setMeasured(node.getBoundingClientRect().height + TILE_SPACER));
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  const startDrag = (event: ReactPointerEvent) => {
    let started = false;
    trackPointer(
      event,
      (dx, dy) => {
        if (!started && Math.hypot(dx, dy) >= DRAG_THRESHOLD) {
          started = true;
          setDragging(true);
        }
      },
      (_dx, _dy, end) => {
        setDragging(false);
        if (!started) return;
        const target = document.elementFromPoint(end.clientX, end.clientY)?.closest<HTMLElement>('[data-widget-id]')?.dataset.widgetId;
        if (target && target !== tile.widgetId) apply({ kind: 'reorder', dragged: tile.widgetId, target });
      },
    );
  };

  const onHandleKey = (event: KeyboardEvent) => {
    const back = event.key === 'ArrowLeft' || event.key === 'ArrowUp';
    const forward = event.key === 'ArrowRight' || event.key === 'ArrowDown';
    const target = back ? neighbours.previous : forward ? neighbours.next : null;
    if (!target) return;
    event.preventDefault();
    apply({ kind: 'reorder', dragged: tile.widgetId, target });
  };

  const startWidth = (event: ReactPointerEvent) => {
    event.preventDefault();
    const startW = tile.w;
    trackPointer(
      event,
      (dx) => {
        const w = widthFromDrag(startW, dx, cell, widget.minSize.w, columns);
        if (w !== tile.w) apply({ kind: 'resize', widgetId: tile.widgetId, size: { w, h: tile.h } });
      },
      () => undefined,
    );
  };

  const startHeight = (event: ReactPointerEvent) => {
    event.preventDefault();
    const start = body.current?.querySelector<HTMLElement>('[data-tile-content]')?.getBoundingClientRect().height ?? contentHeight ?? 160;
    trackPointer(
      event,
      (_dx, dy) => apply({ kind: 'setHeight', widgetId: tile.widgetId, px: heightFromDrag(start, dy) }),
      () => undefined,
    );
  };

  return (
    <div
      ref={outer}
      data-widget-id={tile.widgetId}
      data-testid={`tile-${tile.widgetId}`}
      className={cn('relative min-w-0', dragging && 'opacity-60')}
      style={{ gridColumn: `span ${span}`, gridRow: `span ${rowSpan(measured)}` }}
    >
      <div ref={body} className="flex flex-col">
        <section className={cn('flex flex-col overflow-hidden rounded-2xl border border-white/10 bg-white/[0.03]', editing && 'ring-1 ring-primary/40')}>
          {editing && (
            <header className="flex items-center gap-2 border-b border-white/10 px-3 py-1.5 text-xs">
              <button
                type="button"
                className="cursor-grab select-none rounded px-1.5 py-0.5 text-muted-foreground hover:bg-white/10 focus-visible:ring-2"
                aria-label={`${t('dashboard.dragHint')}: ${t(widget.titleKey)}`}
                title={t('dashboard.dragHint')}
                onPointerDown={startDrag}
                onKeyDown={onHandleKey}
                data-testid="tile-drag"
              >
                ⠿
              </button>
              <span className="flex-1 truncate font-medium">{t(widget.titleKey)}</span>
              <button
                type="button"
                className="rounded px-1.5 py-0.5 text-muted-foreground hover:bg-red-500/15 hover:text-red-400"
                aria-label={t('dashboard.remove')}
                title={t('dashboard.remove')}
                onClick={() => apply({ kind: 'remove', widgetId: tile.widgetId })}
                data-testid="tile-remove"
              >
                ✕
              </button>
            </header>
          )}
          <div data-tile-content className={cn('min-h-0', contentHeight !== null && 'overflow-auto')} style={contentHeight !== null ? { height: contentHeight } : undefined}>
            <DashboardEmbedContext.Provider value={{ embedded: true, width: tilePixelWidth(span, cell), fixedHeight: contentHeight !== null }}>
              <TileBoundary widgetId={tile.widgetId}>
                <Suspense fallback={null}>
                  <Widget />
                </Suspense>
              </TileBoundary>
            </DashboardEmbedContext.Provider>
          </div>
        </section>
        {editing && (
          <>
            <div
              role="separator"
              aria-orientation="vertical"
              className="absolute right-[-10px] top-0 h-[calc(100%-16px)] w-3 cursor-ew-resize rounded hover:bg-primary/30"
              onPointerDown={startWidth}
              data-testid="tile-width-handle"
            />
            <div
              role="separator"
              aria-orientation="horizontal"
              title={t(tile.hPx !== undefined ? 'dashboard.resetHeight' : 'dashboard.dragHeight')}
              className="absolute bottom-[10px] left-0 h-3 w-full cursor-ns-resize rounded hover:bg-primary/30"
              onPointerDown={startHeight}
              onDoubleClick={() => apply({ kind: 'setHeight', widgetId: tile.widgetId, px: null })}
              data-testid="tile-height-handle"
            />
          </>
        )}
      </div>
    </div>
  );
}

function AddMenu({ placed, apply }: { placed: Set<string>; apply: (op: LayoutOp) => void }) {
  const { t } = useTranslation();
  const groups: [WidgetCategory, string][] = [
    ['panel', 'dashboard.categoryPanels'],
    ['view', 'dashboard.categoryViews'],
  ];
  const left = widgetDefs.list().filter((widget) => !placed.has(widget.id));
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="xs" variant="outline" data-testid="dashboard-add">
          + {t('dashboard.addWidget')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="max-h-[60vh] overflow-auto">
        {left.length === 0 && <DropdownMenuLabel>{t('dashboard.allAdded')}</DropdownMenuLabel>}
        {groups.map(([category, labelKey]) => {
          const items = left.filter((widget) => widget.category === category);
          if (!items.length) return null;
          return (
            <div key={category}>
              <DropdownMenuLabel>{t(labelKey)}</DropdownMenuLabel>
              {items.map((widget) => (
                <DropdownMenuItem key={widget.id} onSelect={() => apply({ kind: 'add', widgetId: widget.id })} data-testid={`add-${widget.id}`}>
                  {t(widget.titleKey)}
                </DropdownMenuItem>
              ))}
            </div>
          );
        })}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function DashboardGrid({ printerId }: { printerId: string }) {
  const { t } = useTranslation();
  const { layout, apply } = useDashboardLayout(printerId);
  const { ref, width } = useElementWidth(UNMEASURED_WIDTH);
  const [editRequested, setEditRequested] = useState(false);
  const columns = columnsFor(width);
  const cell = cellWidth(width, columns);
  const editing = editRequested && columns > 1;
  const ids = layout.tiles.map((tile) => tile.widgetId);

  return (
    <div className="flex flex-col gap-4" data-testid="dashboard-grid" data-editing={editing} data-columns={columns}>
      <div
        ref={ref}
        className="grid"
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gridAutoRows: '1px', columnGap: COLUMN_GAP, rowGap: 0, gridAutoFlow: 'row dense' }}
      >
        {layout.tiles.map((tile, index) => (
          <DashboardTile
            key={tile.widgetId}
            tile={tile}
            columns={columns}
            cell={cell}
            editing={editing}
            neighbours={{ previous: ids[index - 1] ?? null, next: ids[index + 1] ?? null }}
            apply={apply}
          />
        ))}
      </div>
      {columns > 1 && (
        <footer className="flex flex-wrap items-center gap-2" data-testid="dashboard-footer">
          <Button size="xs" variant={editing ? 'default' : 'outline'} onClick={() => setEditRequested((value) => !value)} data-testid="dashboard-customize">
            {t(editing ? 'dashboard.done' : 'dashboard.customize')}
          </Button>
          {editing && (
            <>
              <Button size="xs" variant="outline" onClick={() => apply({ kind: 'reset' })} data-testid="dashboard-reset">
                {t('dashboard.reset')}
              </Button>
              <AddMenu placed={new Set(ids)} apply={apply} />
              {columns === 12 && (
                <div role="group" aria-label={t('dashboard.perRow')} className="ml-auto flex items-center gap-1 text-xs text-muted-foreground">
                  <span className="mr-1">{t('dashboard.perRow')}</span>
                  {DENSITY_SPANS.map(({ count, span }) => {
                    const active = isDensityActive(layout.tiles, span);
                    return (
                      <Button
                        key={count}
                        size="xs"
                        variant={active ? 'default' : 'ghost'}
                        aria-pressed={active}
                        onClick={() => apply({ kind: 'setDensity', span })}
                        data-testid={`density-${count}`}
                      >
                        {t('dashboard.perRowCount', { count })}
                      </Button>
                    );
                  })}
                </div>
              )}
            </>
          )}
        </footer>
      )}
    </div>
  );
}
