// Where the nozzle is in the toolpath of the running print: the layer index of
// the model and the cursor found from the toolhead height and the progress.
import type { ToolpathPoint } from '../../services/gcode/toolpath/model';

export interface LayerSpan {
  id: number;
  /** Z of the layer's first printing move, else of its first point. */
  z: number;
  first: number;
  /** One past the layer's last point. */
  end: number;
}

export interface LayerIndex {
  /** Layers in the order of their first point. */
  byPosition: readonly LayerSpan[];
  /** Layers by z, then by first point. */
  byZ: readonly LayerSpan[];
}

export interface Cursor {
  /** Position of the layer in z order. */
  ordinal: number;
  point: number;
  offModel: boolean;
  /** Z of the cursor's layer. */
  printedHeight: number;
}

const OFF_MODEL_MM = 5;
const Z_TOLERANCE_MM = 0.002;

export function buildLayerIndex(lines: readonly Pick<ToolpathPoint, 'z' | 'layer' | 'isTravel'>[]): LayerIndex {
  const spans = new Map<number, LayerSpan & { printed: boolean }>();
  lines.forEach((point, index) => {
    let span = spans.get(point.layer);
    if (!span) {
      span = { id: point.layer, z: point.z, first: index, end: index + 1, printed: false };
      spans.set(point.layer, span);
    }
    span.end = index + 1;
    if (!span.printed && !point.isTravel) {
      span.z = point.z;
      span.printed = true;
    }
  });
  const byPosition = [...spans.values()].map(({ id, z, first, end }) => ({ id, z, first, end })).sort((a, b) => a.first - b.first);
  const byZ = [...byPosition].sort((a, b) => a.z - b.z || a.first - b.first);
  return { byPosition, byZ };
}

/** Index of the last item for which `fits` holds, items ordered so that it holds on a prefix; −1 when none. */
function lastFitting<T>(items: readonly T[], fits: (item: T) => boolean): number {
  let low = 0;
  let high = items.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (fits(items[middle]!)) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function previewCursor(index: LayerIndex, points: number, nozzleZ: number, progress: number): Cursor {
  const { byZ, byPosition } = index;
  if (byZ.length === 0 || points === 0) return { ordinal: 0, point: 0, offModel: false, printedHeight: 0 };
  const top = byZ[byZ.length - 1]!;
  if (nozzleZ > top.z + OFF_MODEL_MM) {
    const point = clamp(Math.floor(progress * points), 0, points - 1);
    const layer =
      byPosition[
        Math.max(
          0,
          lastFitting(byPosition, (span) => span.first <= point),
        )
      ]!;
    return { ordinal: byZ.indexOf(layer), point, offModel: true, printedHeight: layer.z };
  }
  const ordinal = Math.max(
    0,
    lastFitting(byZ, (span) => span.z <= nozzleZ + Z_TOLERANCE_MM),
  );
  const layer = byZ[ordinal]!;
  const size = layer.end - layer.first;
  const fraction = clamp((progress - layer.first / points) / (size / points), 0, 1);
  return { ordinal, point: layer.first + Math.min(size - 1, Math.floor(fraction * size)), offModel: false, printedHeight: layer.z };
}
