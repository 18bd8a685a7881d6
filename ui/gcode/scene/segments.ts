// The per-model segment buffer of the 3D scene: one entry per extrusion move
// in typed columns, built once, plus the bounds and the robust frame the
// camera uses. Colours are rewritten in place when the colour field changes.
import type { ColorField } from '../colour/modes';
import type { Bounds, ToolpathModel } from '../../services/gcode/toolpath/model';

export const BEAD_WIDTH = 0.4;
export const DEFAULT_BEAD_HEIGHT = 0.2;
/** Tools 15 and up share the last of 16 hiding slots. */
export const TOOL_SLOTS = 16;
const FRAME_BINS = 1024;
const FRAME_OUTLIERS = 0.001;

export interface Frame {
  min: [number, number, number];
  max: [number, number, number];
}

export interface SegmentBuffer {
  count: number;
  /** xyz of each segment's start and end. */
  start: Float32Array;
  end: Float32Array;
  /** sRGB of each segment, 0…255. */
  colour: Uint8Array;
  height: Float32Array;
  layer: Float32Array;
  /** Index of the move's end point. */
  order: Float32Array;
  toolSlot: Float32Array;
  bounds: Bounds;
  /** Bed size to fall back on when nothing better is known. */
  plateFallback: number;
  modelHeight: number;
  frame: Frame;
}

export const toolSlotOf = (tool: number): number => Math.min(Math.max(0, Math.trunc(tool)), TOOL_SLOTS - 1);

/** The bead height of a layer: its Z step over the layer below when plausible, else the default. */
function beadHeights(model: ToolpathModel): Map<number, number> {
  const firstZ = new Map<number, number>();
  for (const point of model.lines) if (!firstZ.has(point.layer)) firstZ.set(point.layer, point.z);
  const heights = new Map<number, number>();
  let below = 0;
  for (const layer of [...firstZ.keys()].sort((a, b) => a - b)) {
    const z = firstZ.get(layer)!;
    const step = z - below;
    heights.set(layer, step > 0.01 && step < 2 ? step : DEFAULT_BEAD_HEIGHT);
    below = z;
  }
  return heights;
}

/** Per axis, the range holding all but 0.1 % of the coordinates at each end, found over 1024 bins. */
export function robustRange(values: Float32Array, stride: number, offset: number, count: number): [number, number] {
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < count; i++) {
    const v = values[i * stride + offset];
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (!(max > min)) return [min, max];
  const bins = new Uint32Array(FRAME_BINS);
  const scale = FRAME_BINS / (max - min);
  for (let i = 0; i < count; i++) bins[Math.min(FRAME_BINS - 1, Math.floor((values[i * stride + offset] - min) * scale))]++;
  const skip = Math.floor(count * FRAME_OUTLIERS);
  let low = 0;
  for (let running = 0; low < FRAME_BINS; low++) if ((running += bins[low]) > skip) break;
  let high = FRAME_BINS - 1;
  for (let running = 0; high >= 0; high--) if ((running += bins[high]) > skip) break;
  const width = (max - min) / FRAME_BINS;
  return [min + low * width, min + (high + 1) * width];
}

export function buildSegmentBuffer(model: ToolpathModel): SegmentBuffer {
  const lines = model.lines;
  let count = 0;
  for (let i = 1; i < lines.length; i++) if (!lines[i].isTravel) count++;
  const start = new Float32Array(count * 3);
  const end = new Float32Array(count * 3);
  const height = new Float32Array(count);
  const layer = new Float32Array(count);
  const order = new Float32Array(count);
  const toolSlot = new Float32Array(count);
  const heights = beadHeights(model);
  let s = 0;
  for (let i = 1; i < lines.length; i++) {
    const point = lines[i];
    if (point.isTravel) continue;
    const from = lines[i - 1];
    start[s * 3] = from.x;
    start[s * 3 + 1] = from.y;
    start[s * 3 + 2] = from.z;
    end[s * 3] = point.x;
    end[s * 3 + 1] = point.y;
    end[s * 3 + 2] = point.z;
    height[s] = heights.get(point.layer) ?? DEFAULT_BEAD_HEIGHT;
    layer[s] = point.layer;
    order[s] = i;
    toolSlot[s] = toolSlotOf(point.tool);
    s++;
  }

  let bounds: Bounds = { ...model.bounds };
  if (count > 0) {
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    for (const ends of [start, end])
      for (let i = 0; i < count * 3; i++) {
        const axis = i % 3;
        if (ends[i] < low[axis]) low[axis] = ends[i];
        if (ends[i] > high[axis]) high[axis] = ends[i];
      }
    bounds = { minX: low[0], maxX: high[0], minY: low[1], maxY: high[1], minZ: low[2], maxZ: high[2] };
  }
  const fallback = Math.max(bounds.maxX, bounds.maxY) * 1.15;

  const frame: Frame = { min: [bounds.minX, bounds.minY, bounds.minZ], max: [bounds.maxX, bounds.maxY, bounds.maxZ] };
  if (count > 0) {
    const both = new Float32Array(count * 6);
    both.set(start);
    both.set(end, count * 3);
    for (let axis = 0; axis < 3; axis++) {
      const [low, high] = robustRange(both, 3, axis, count * 2);
      frame.min[axis] = low;
      frame.max[axis] = high;
    }
  }

  return {
    count,
    start,
    end,
    colour: new Uint8Array(count * 3),
    height,
    layer,
    order,
    toolSlot,
    bounds,
    plateFallback: fallback > 0 ? fallback : 220,
    modelHeight: bounds.maxZ || 100,
    frame,
  };
}

/** Writes each segment's colour from the field, by the segment's end point. */
export function writeColours(buffer: SegmentBuffer, field: ColorField): void {
  const rgb = { r: 0, g: 0, b: 0 };
  for (let i = 0; i < buffer.count; i++) {
    field.colorAt(buffer.order[i], rgb);
    buffer.colour[i * 3] = Math.round(Math.min(1, Math.max(0, rgb.r)) * 255);
    buffer.colour[i * 3 + 1] = Math.round(Math.min(1, Math.max(0, rgb.g)) * 255);
    buffer.colour[i * 3 + 2] = Math.round(Math.min(1, Math.max(0, rgb.b)) * 255);
  }
}

export interface Visibility {
  layerMin: number;
  layerMax: number;
  /** Bit n set: tool slot n is hidden. */
  hiddenMask: number;
  /** Segments with an order up to this are drawn solid. */
  printedLimit: number;
  /** Whether the rest is drawn as a translucent ghost rather than left out. */
  ghost: boolean;
}

export function visibilityOf(inputs: {
  layerMin?: number | null;
  currentLayer?: number | null;
  hiddenTools?: Iterable<number>;
  printedUpTo?: number | null;
  clipOrder?: number | null;
}): Visibility {
  let hiddenMask = 0;
  for (const tool of inputs.hiddenTools ?? []) hiddenMask |= 1 << toolSlotOf(tool);
  const printed = inputs.printedUpTo ?? null;
  return {
    layerMin: inputs.layerMin ?? -Infinity,
    layerMax: inputs.currentLayer ?? Infinity,
    hiddenMask,
    printedLimit: printed ?? inputs.clipOrder ?? Infinity,
    ghost: printed !== null,
  };
}

export type SegmentPass = 'solid' | 'ghost' | 'hidden';

/** The pass that draws segment `i`; the scene's shaders decide the same on the graphics processor. */
export function passOf(buffer: SegmentBuffer, i: number, visibility: Visibility): SegmentPass {
  const layer = buffer.layer[i];
  if (layer < visibility.layerMin || layer > visibility.layerMax) return 'hidden';
  if ((visibility.hiddenMask >> buffer.toolSlot[i]) & 1) return 'hidden';
  if (buffer.order[i] <= visibility.printedLimit) return 'solid';
  return visibility.ghost ? 'ghost' : 'hidden';
}
