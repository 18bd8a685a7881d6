// The layer view's reading of a print file: the toolpath model's columns, so
// that the layer view and every other G-code view read the same layers and
// the same extrusions. The view numbers layers from 1 (the model from 0) and
// draws from the columns; nothing is turned into an object per point.
import { parseGcode } from '../services/gcode/toolpath/parse';

export interface Bounds {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

export interface LayerData {
  count: number;
  xs: Float32Array;
  ys: Float32Array;
  /** The view's layer of each point: the model's layer plus one. */
  layer: Uint32Array;
  /** 1 for a move that does not extrude. */
  isTravel: Uint8Array;
  highestLayer: number;
  bounds: Bounds;
}

/** Reads the text into the model's columns and takes them over (the layer column renumbered in place). */
export function parseGcodeLayers(text: string): LayerData {
  const points = parseGcode(text);
  const { count, layer } = points;
  let highestLayer = 0;
  for (let i = 0; i < count; i++) {
    const shown = layer[i] + 1;
    layer[i] = shown;
    if (shown > highestLayer) highestLayer = shown;
  }
  const { minX, maxX, minY, maxY } = points.bounds;
  return { count, xs: points.xs, ys: points.ys, layer, isTravel: points.isTravel, highestLayer, bounds: { minX, maxX, minY, maxY } };
}

/** The buffers a worker hands back without copying. */
export const layerBuffers = (data: LayerData): ArrayBuffer[] => [data.xs, data.ys, data.layer, data.isTravel].map((column) => column.buffer as ArrayBuffer);

/** The layer a job stopped at: max(1, round(p × highest)); null for completed jobs or unknown p. */
export function stopLayerOf(progress: number | null, completed: boolean, highestLayer: number): number | null {
  if (completed || progress === null || highestLayer <= 0) return null;
  return Math.max(1, Math.round(progress * highestLayer));
}
