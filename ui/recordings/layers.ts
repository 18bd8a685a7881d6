// G-code layer parser for the layer view: every move as a point with its layer
// number, whether it extrudes, and the bounds of all points.
export interface LayerPoint {
  x: number;
  y: number;
  layer: number;
  isTravel: boolean;
}

export interface Bounds {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

export interface LayerData {
  points: LayerPoint[];
  highestLayer: number;
  bounds: Bounds;
}

const DEFAULT_SPAN = 220;

export function parseGcodeLayers(text: string): LayerData {
  const points: LayerPoint[] = [];
  let relative = false;
  let x = 0;
  let y = 0;
  let z = 0;
  let e = 0;
  let layer = 0;
  let lastLayerZ = 0;
  let highestLayer = 0;
  const bounds = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const raw = text.slice(start, end);
    start = end + 1;
    const semicolon = raw.indexOf(';');
    const line = (semicolon < 0 ? raw : raw.slice(0, semicolon)).trim();
    if (!line) continue;
    if (line === 'G91' || line.startsWith('G91 ')) {
      relative = true;
      continue;
    }
    if (line === 'G90' || line.startsWith('G90 ')) {
      relative = false;
      continue;
    }
    if (line[0] !== 'G' || (line[1] !== '0' && line[1] !== '1')) continue;
    const previousE = e;
    let extrudes = false;
    for (const word of line.split(' ')) {
      const axis = word[0];
      if (axis !== 'X' && axis !== 'Y' && axis !== 'Z' && axis !== 'E') continue;
      const value = Number(word.slice(1));
      if (word.length < 2 || !Number.isFinite(value)) continue;
      if (axis === 'X') x = relative ? x + value : value;
      else if (axis === 'Y') y = relative ? y + value : value;
      else if (axis === 'Z') z = relative ? z + value : value;
      else {
        e = relative ? e + value : value;
        extrudes = true;
      }
    }
    if (z > lastLayerZ) {
      layer += 1;
      lastLayerZ = z;
    }
    if (layer > highestLayer) highestLayer = layer;
    points.push({ x, y, layer, isTravel: !extrudes || !(e > previousE) });
    bounds.minX = Math.min(bounds.minX, x);
    bounds.maxX = Math.max(bounds.maxX, x);
    bounds.minY = Math.min(bounds.minY, y);
    bounds.maxY = Math.max(bounds.maxY, y);
  }
  if (points.length === 0) return { points, highestLayer, bounds: { minX: 0, maxX: DEFAULT_SPAN, minY: 0, maxY: DEFAULT_SPAN } };
  return { points, highestLayer, bounds };
}

/** The layer a job stopped at: max(1, round(p × highest)); null for completed jobs or unknown p. */
export function stopLayerOf(progress: number | null, completed: boolean, highestLayer: number): number | null {
  if (completed || progress === null || highestLayer <= 0) return null;
  return Math.max(1, Math.round(progress * highestLayer));
}
