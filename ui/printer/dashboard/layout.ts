// Dashboard layouts: reading the stored form, normalising and the edit operations.
import type { Registry, WidgetDef } from './widgetDefs';

export const MAX_COLUMNS = 12;
export const MIN_HEIGHT_PX = 160;
export const MAX_HEIGHT_PX = 2000;
export const LAYOUT_KEY_PREFIX = 'dashboard-layout:v1:';

export interface Tile {
  widgetId: string;
  w: number;
  h: number;
  hPx?: number;
}
export interface Layout {
  version: number;
  tiles: Tile[];
}

export const DEFAULT_TILES: readonly Tile[] = [
  { widgetId: 'temperature-control', w: 6, h: 8 },
  { widgetId: 'temperature-chart', w: 6, h: 8 },
  { widgetId: 'print-status', w: 6, h: 10 },
  { widgetId: 'motion', w: 6, h: 6 },
  { widgetId: 'exclude-objects', w: 6, h: 6 },
  { widgetId: 'outputs', w: 6, h: 4 },
  { widgetId: 'macros', w: 6, h: 8 },
  { widgetId: 'extrusion', w: 6, h: 6 },
  { widgetId: 'power-devices', w: 6, h: 5 },
  { widgetId: 'printer-info', w: 6, h: 4 },
];

/** Clamp where a non-finite value gives the lower bound. */
export const clamp = (value: number, low: number, high: number) => (Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : low);

/** The stored layout, or null when the text is not one. */
export function parseLayout(raw: string | null): Layout | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || !Array.isArray((value as { tiles?: unknown }).tiles)) return null;
  const { version, tiles } = value as { version?: unknown; tiles: unknown[] };
  const kept: Tile[] = [];
  for (const item of tiles) {
    if (typeof item !== 'object' || item === null) continue;
    const { widgetId, w, h, hPx } = item as Record<string, unknown>;
    if (typeof widgetId !== 'string' || typeof w !== 'number' || !Number.isFinite(w) || typeof h !== 'number' || !Number.isFinite(h)) continue;
    kept.push({ widgetId, w, h, ...(typeof hPx === 'number' && Number.isFinite(hPx) ? { hPx } : {}) });
  }
  return { version: typeof version === 'number' ? version : 1, tiles: kept };
}

export function normaliseLayout(layout: Layout, widgets: Registry<WidgetDef>): Layout {
  const seen = new Set<string>();
  const tiles: Tile[] = [];
  for (const tile of layout.tiles) {
    const widget = widgets.get(tile.widgetId);
    if (!widget || seen.has(tile.widgetId)) continue;
    seen.add(tile.widgetId);
    const hPx = tile.hPx !== undefined && Number.isFinite(tile.hPx) ? clamp(Math.round(tile.hPx), MIN_HEIGHT_PX, MAX_HEIGHT_PX) : undefined;
    tiles.push({
      widgetId: tile.widgetId,
      w: clamp(Math.round(tile.w), widget.minSize.w, MAX_COLUMNS),
      h: clamp(Math.round(tile.h), widget.minSize.h, Number.POSITIVE_INFINITY),
      ...(hPx !== undefined ? { hPx } : {}),
    });
  }
  return { version: 1, tiles };
}

export const defaultLayout = (widgets: Registry<WidgetDef>) => normaliseLayout({ version: 1, tiles: [...DEFAULT_TILES] }, widgets);

export type LayoutOp =
  | { kind: 'add'; widgetId: string }
  | { kind: 'remove'; widgetId: string }
  | { kind: 'reorder'; dragged: string; target: string }
  | { kind: 'resize'; widgetId: string; size: { w: number; h: number } }
  | { kind: 'setHeight'; widgetId: string; px: number | null }
  | { kind: 'setDensity'; span: number }
  | { kind: 'reset' };

/** The layout after `op`, or the same object when nothing changes. */
export function applyLayoutOp(layout: Layout, op: LayoutOp, widgets: Registry<WidgetDef>): Layout {
  const { tiles } = layout;
  const withTiles = (next: Tile[]) => ({ version: 1, tiles: next });
  const edit = (id: string, change: (tile: Tile) => Tile) => {
    if (!tiles.some((tile) => tile.widgetId === id)) return layout;
    return withTiles(tiles.map((tile) => (tile.widgetId === id ? change(tile) : tile)));
  };
  switch (op.kind) {
    case 'add': {
      const widget = widgets.get(op.widgetId);
      if (!widget || tiles.some((tile) => tile.widgetId === op.widgetId)) return layout;
      return withTiles([...tiles, { widgetId: op.widgetId, ...widget.defaultSize }]);
    }
    case 'remove':
      return tiles.some((tile) => tile.widgetId === op.widgetId) ? withTiles(tiles.filter((tile) => tile.widgetId !== op.widgetId)) : layout;
    case 'reorder': {
      const from = tiles.findIndex((tile) => tile.widgetId === op.dragged);
      const to = tiles.findIndex((tile) => tile.widgetId === op.target);
      if (from < 0 || to < 0 || from === to) return layout;
      const next = [...tiles];
      const [moved] = next.splice(from, 1);
      next.splice(to, 0, moved!);
      return withTiles(next);
    }
    case 'resize':
      return edit(op.widgetId, (tile) => ({ ...tile, w: op.size.w, h: op.size.h }));
    case 'setHeight':
      return edit(op.widgetId, ({ hPx: _dropped, ...tile }) => (op.px === null ? tile : { ...tile, hPx: clamp(Math.round(op.px), MIN_HEIGHT_PX, MAX_HEIGHT_PX) }));
    case 'setDensity':
      return withTiles(tiles.map((tile) => ({ ...tile, w: clamp(op.span, widgets.get(tile.widgetId)?.minSize.w ?? 1, MAX_COLUMNS) })));
    case 'reset':
      return defaultLayout(widgets);
  }
}

export const DENSITY_SPANS = [
  { count: 1, span: 12 },
  { count: 2, span: 6 },
  { count: 3, span: 4 },
] as const;

/** A density is active when more than half of the tiles have exactly its width. */
export const isDensityActive = (tiles: readonly Tile[], span: number) => tiles.filter((tile) => tile.w === span).length * 2 > tiles.length;

export function loadLayout(printerId: string, widgets: Registry<WidgetDef>): Layout {
  let raw: string | null;
  try {
    raw = localStorage.getItem(LAYOUT_KEY_PREFIX + printerId);
  } catch {
    raw = null;
  }
  const stored = parseLayout(raw);
  return stored ? normaliseLayout(stored, widgets) : defaultLayout(widgets);
}

export function saveLayout(printerId: string, layout: Layout): void {
  try {
    localStorage.setItem(LAYOUT_KEY_PREFIX + printerId, JSON.stringify(layout));
  } catch {
    // a layout that cannot be stored lasts for this page only
  }
}
