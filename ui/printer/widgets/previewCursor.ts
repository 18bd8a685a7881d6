// Where the nozzle is in the toolpath of the running print: from the
// toolhead's height and the print's progress, the layer being printed and
// the last point printed.
import type { ToolpathPoint } from '../../gcode/toolpath/model';

export interface LayerSpan {
  id: number;
  z: number;
  first: number;
  /** One past the layer's last point. */
  end: number;
}

/** The model's layers (z of the first printing move, else of the first point), sorted by z, then position. */
export function layerIndex(points: readonly Pick<ToolpathPoint, 'z' | 'layer' | 'isTravel'>[]): LayerSpan[] {
  const layers = new Map<number, LayerSpan & { printed: boolean }>();
  points.forEach((point, i) => {
    let layer = layers.get(point.layer);
    if (!layer) {
      layer = { id: point.layer, z: point.z, first: i, end: i + 1, printed: false };
      layers.set(point.layer, layer);
    }
    layer.end = i + 1;
    if (!layer.printed && !point.isTravel) {
      layer.z = point.z;
      layer.printed = true;
    }
  });
  return [...layers.values()].map(({ id, z, first, end }) => ({ id, z, first, end })).sort((a, b) => a.z - b.z || a.first - b.first);
}

export interface Cursor {
  /** Ordinal of the layer in z order. */
  ordinal: number;
  layer: LayerSpan | null;
  point: number;
  offModel: boolean;
}

const OFF_MODEL_MM = 5;
const Z_SLACK_MM = 0.002;

/** Last index in `[0, n)` for which `ok` holds, −1 when none; `ok` must turn false once and stay so. */
function lastWhere(n: number, ok: (i: number) => boolean): number {
  let [low, high] = [0, n - 1];
  let found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (ok(mid)) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

export function cursorOf(layers: readonly LayerSpan[], pointCount: number, nozzleZ: number, progress: number): Cursor {
  if (layers.length === 0 || pointCount === 0) return { ordinal: 0, layer: null, point: 0, offModel: false };
  const share = Math.min(1, Math.max(0, progress));
  if (nozzleZ > layers[layers.length - 1].z + OFF_MODEL_MM) {
    const point = Math.min(pointCount - 1, Math.max(0, Math.floor(share * pointCount)));
    const byStart = [...layers].sort((a, b) => a.first - b.first);
    const layer = byStart[Math.max(0, lastWhere(byStart.length, (i) => byStart[i].first <= point))];
    return { ordinal: layers.indexOf(layer), layer, point, offModel: true };
  }
  const ordinal = Math.max(0, lastWhere(layers.length, (i) => layers[i].z <= nozzleZ + Z_SLACK_MM));
  const layer = layers[ordinal];
  const size = layer.end - layer.first;
  const fraction = Math.min(1, Math.max(0, (share - layer.first / pointCount) / (size / pointCount)));
  return { ordinal, layer, point: layer.first + Math.min(size - 1, Math.floor(fraction * size)), offModel: false };
}
