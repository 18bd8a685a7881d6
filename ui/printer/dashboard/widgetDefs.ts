// The dashboard's widgets: sizes, categories and content heights, in menu order.

export type WidgetCategory = 'panel' | 'view';
export interface Size {
  w: number;
  h: number;
}
export interface WidgetDef {
  id: string;
  titleKey: string;
  category: WidgetCategory;
  defaultSize: Size;
  minSize: Size;
  /** Pixels, or "auto" for a view of natural height; absent: natural height. */
  contentHeight?: number | 'auto';
}

const VIEW_HEIGHT = 440;

const def = (id: string, titleKey: string, category: WidgetCategory, size: [number, number], min: [number, number], contentHeight?: number | 'auto'): WidgetDef => ({
  id,
  titleKey: `dashboard.widgets.${titleKey}`,
  category,
  defaultSize: { w: size[0], h: size[1] },
  minSize: { w: min[0], h: min[1] },
  ...(contentHeight !== undefined ? { contentHeight } : {}),
});

export const WIDGET_DEFS: readonly WidgetDef[] = [
  def('temperature-control', 'temperatureControl', 'panel', [6, 8], [4, 5]),
  def('temperature-chart', 'temperatureChart', 'panel', [6, 8], [4, 5]),
  def('print-status', 'printStatus', 'panel', [6, 10], [4, 6]),
  def('motion', 'motion', 'panel', [6, 6], [4, 4]),
  def('exclude-objects', 'excludeObjects', 'panel', [6, 6], [3, 4]),
  def('outputs', 'outputs', 'panel', [6, 4], [3, 3]),
  def('macros', 'macros', 'panel', [6, 8], [4, 4]),
  def('extrusion', 'extrusion', 'panel', [6, 6], [3, 4]),
  def('power-devices', 'powerDevices', 'panel', [6, 5], [3, 3]),
  def('printer-info', 'printerInfo', 'panel', [6, 4], [3, 3]),
  def('limits', 'limits', 'panel', [4, 4], [3, 3]),
  def('endstops', 'endstops', 'panel', [4, 3], [3, 2]),
  def('retraction', 'retraction', 'panel', [4, 4], [3, 3]),
  def('sensors', 'sensors', 'panel', [4, 3], [3, 2]),
  def('webcam', 'webcam', 'view', [6, 10], [3, 4], 'auto'),
  def('job-queue', 'jobQueue', 'view', [6, 10], [4, 6], 460),
  def('console', 'console', 'view', [6, 10], [4, 6], 440),
  def('history', 'history', 'view', [6, 10], [4, 6], 440),
  def('system', 'system', 'panel', [6, 8], [4, 5]),
  def('reelmark', 'reelmark', 'view', [8, 10], [8, 6], 460),
  def('spoolman', 'spoolman', 'view', [6, 8], [4, 5], 440),
  def('timelapse', 'timelapse', 'view', [6, 8], [4, 5], 440),
  def('files', 'files', 'view', [8, 12], [6, 8], 460),
  def('config', 'config', 'view', [8, 12], [6, 8], 520),
  def('viewer', 'viewer', 'view', [8, 12], [6, 8], 480),
  def('bedmesh', 'bedmesh', 'view', [6, 10], [5, 7], 420),
  def('access', 'access', 'view', [6, 8], [4, 5], 440),
];

/** Content height of a tile: the user's, else the widget's; null for natural height. */
export function tileContentHeight(widget: WidgetDef, hPx?: number): number | null {
  if (hPx !== undefined) return hPx;
  if (typeof widget.contentHeight === 'number') return widget.contentHeight;
  if (widget.contentHeight === 'auto' || widget.category === 'panel') return null;
  return VIEW_HEIGHT;
}

export interface Registry<T extends { id: string; category: WidgetCategory }> {
  get(id: string): T | undefined;
  has(id: string): boolean;
  list(): readonly T[];
  byCategory(category: WidgetCategory): readonly T[];
}

export function createRegistry<T extends { id: string; category: WidgetCategory }>(entries: readonly T[]): Registry<T> {
  const byId = new Map<string, T>();
  for (const entry of entries) {
    if (byId.has(entry.id)) throw new Error(`Duplicate widget id: ${entry.id}`);
    byId.set(entry.id, entry);
  }
  return {
    get: (id) => byId.get(id),
    has: (id) => byId.has(id),
    list: () => entries,
    byCategory: (category) => entries.filter((entry) => entry.category === category),
  };
}

export const widgetDefs = createRegistry(WIDGET_DEFS);
