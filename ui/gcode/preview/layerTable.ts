// The layer table of the file preview: first and last extrusion point and the
// usual Z of every layer, with priming layers trimmed off the bottom.
import type { ToolpathPoint } from '../../services/gcode/toolpath/model';

export interface LayerEntry {
  id: number;
  first: number;
  last: number;
  z: number;
}

const LEADING = 5;

export function buildLayerTable(points: readonly ToolpathPoint[], slicerLayerCount: number | null | undefined): LayerEntry[] {
  const layers = new Map<number, { first: number; last: number; counts: Map<number, number>; z: number; best: number }>();
  points.forEach((point, index) => {
    if (point.isTravel) return;
    let layer = layers.get(point.layer);
    if (!layer) {
      layer = { first: index, last: index, counts: new Map(), z: 0, best: 0 };
      layers.set(point.layer, layer);
    }
    layer.last = index;
    const z = Math.round(point.z * 1000) / 1000;
    const count = (layer.counts.get(z) ?? 0) + 1;
    layer.counts.set(z, count);
    if (count > layer.best) {
      layer.best = count;
      layer.z = z;
    }
  });
  const table = [...layers.entries()].sort(([a], [b]) => a - b).map(([id, layer]) => ({ id, first: layer.first, last: layer.last, z: layer.z }));

  const count = slicerLayerCount ?? 0;
  if (count > 0) {
    const extra = table.length - count;
    if (extra <= 0) return table;
    if (extra <= LEADING) return table.slice(extra);
  }
  const leading = table.slice(0, LEADING);
  if (leading.length === 0) return table;
  const lowest = Math.min(...leading.map((entry) => entry.z));
  let lastLowest = 0;
  leading.forEach((entry, i) => {
    if (entry.z === lowest) lastLowest = i;
  });
  return table.slice(lastLowest);
}

/** Extrusion points whose tool differs from the previous extrusion point's, from the table's first point on. */
export function countToolChanges(points: readonly ToolpathPoint[], table: readonly LayerEntry[]): number {
  if (table.length === 0) return 0;
  let changes = 0;
  let previous: number | null = null;
  for (let i = table[0].first; i < points.length; i++) {
    if (points[i].isTravel) continue;
    if (previous !== null && points[i].tool !== previous) changes++;
    previous = points[i].tool;
  }
  return changes;
}
