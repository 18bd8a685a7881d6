// The toolpath model shared by every G-code view: points in typed columns as
// the parser and the preview decoder build them, and the object form the
// views draw from. A point is the end of a move from the previous point.

export const FEATURE = {
  other: 0,
  outerWall: 1,
  innerWall: 2,
  sparseInfill: 3,
  solidInfill: 4,
  topSurface: 5,
  bottomSurface: 6,
  support: 7,
  bridge: 8,
  skirt: 9,
  seamStart: 10,
} as const;

export interface Bounds {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
  minZ: number;
  maxZ: number;
}

export interface PointList {
  count: number;
  xs: Float32Array;
  ys: Float32Array;
  zs: Float32Array;
  layer: Uint32Array;
  featureType: Uint8Array;
  tool: Uint8Array;
  isTravel: Uint8Array;
  feedrate: Float32Array;
  width: Float32Array;
  height: Float32Array;
  layers: number[];
  bounds: Bounds;
}

export interface ToolpathPoint {
  x: number;
  y: number;
  z: number;
  e: number;
  isTravel: boolean;
  layer: number;
  tool: number;
  feedrate: number;
  featureType: number;
  width: number;
  height: number;
}

export interface ToolpathModel {
  lines: ToolpathPoint[];
  layers: number[];
  bounds: Bounds;
}

/** Growable point columns: start small, double when full, trim at the end. */
export class PointColumns {
  count = 0;
  xs: Float32Array;
  ys: Float32Array;
  zs: Float32Array;
  layer: Uint32Array;
  featureType: Uint8Array;
  tool: Uint8Array;
  isTravel: Uint8Array;
  feedrate: Float32Array;
  width: Float32Array;
  height: Float32Array;

  constructor(capacity = 1024) {
    const size = Math.max(1, capacity);
    this.xs = new Float32Array(size);
    this.ys = new Float32Array(size);
    this.zs = new Float32Array(size);
    this.layer = new Uint32Array(size);
    this.featureType = new Uint8Array(size);
    this.tool = new Uint8Array(size);
    this.isTravel = new Uint8Array(size);
    this.feedrate = new Float32Array(size);
    this.width = new Float32Array(size);
    this.height = new Float32Array(size);
  }

  push(x: number, y: number, z: number, layer: number, feature: number, tool: number, travel: boolean, feedrate: number, width: number, height: number): void {
    if (this.count === this.xs.length) this.resize(this.xs.length * 2);
    const i = this.count++;
    this.xs[i] = x;
    this.ys[i] = y;
    this.zs[i] = z;
    this.layer[i] = layer;
    this.featureType[i] = feature;
    this.tool[i] = tool;
    this.isTravel[i] = travel ? 1 : 0;
    this.feedrate[i] = feedrate;
    this.width[i] = width;
    this.height[i] = height;
  }

  private resize(size: number): void {
    const grow = <T extends Float32Array | Uint32Array | Uint8Array>(column: T): T => {
      const next = new (column.constructor as new (length: number) => T)(size);
      // Copied as bytes: V8 copies 4-byte elements into fresh memory many times slower.
      new Uint8Array(next.buffer).set(new Uint8Array(column.buffer, 0, Math.min(this.count, size) * column.BYTES_PER_ELEMENT));
      return next;
    };
    this.xs = grow(this.xs);
    this.ys = grow(this.ys);
    this.zs = grow(this.zs);
    this.layer = grow(this.layer);
    this.featureType = grow(this.featureType);
    this.tool = grow(this.tool);
    this.isTravel = grow(this.isTravel);
    this.feedrate = grow(this.feedrate);
    this.width = grow(this.width);
    this.height = grow(this.height);
  }

  /** Trims the columns to the points held and adds the layer heights and bounds. */
  finish(layerHeights: Iterable<number>, bounds?: Bounds): PointList {
    if (this.xs.length !== this.count) this.resize(this.count);
    return {
      count: this.count,
      xs: this.xs,
      ys: this.ys,
      zs: this.zs,
      layer: this.layer,
      featureType: this.featureType,
      tool: this.tool,
      isTravel: this.isTravel,
      feedrate: this.feedrate,
      width: this.width,
      height: this.height,
      layers: [...new Set(layerHeights)].sort((a, b) => a - b),
      bounds: bounds ?? boundsOf(this),
    };
  }
}

function boundsOf(points: Pick<PointList, 'count' | 'xs' | 'ys' | 'zs'>): Bounds {
  if (points.count === 0) return { minX: 0, maxX: 220, minY: 0, maxY: 220, minZ: 0, maxZ: 100 };
  const bounds = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity, minZ: Infinity, maxZ: -Infinity };
  for (let i = 0; i < points.count; i++) {
    const x = points.xs[i];
    const y = points.ys[i];
    const z = points.zs[i];
    if (x < bounds.minX) bounds.minX = x;
    if (x > bounds.maxX) bounds.maxX = x;
    if (y < bounds.minY) bounds.minY = y;
    if (y > bounds.maxY) bounds.maxY = y;
    if (z < bounds.minZ) bounds.minZ = z;
    if (z > bounds.maxZ) bounds.maxZ = z;
  }
  return bounds;
}

export function toToolpathModel(points: PointList): ToolpathModel {
  const lines: ToolpathPoint[] = new Array(points.count);
  for (let i = 0; i < points.count; i++) {
    lines[i] = {
      x: points.xs[i],
      y: points.ys[i],
      z: points.zs[i],
      e: 0,
      isTravel: points.isTravel[i] === 1,
      layer: points.layer[i],
      tool: points.tool[i],
      feedrate: points.feedrate[i],
      featureType: points.featureType[i],
      width: points.width[i],
      height: points.height[i],
    };
  }
  return { lines, layers: points.layers, bounds: points.bounds };
}

export function highestLayer(points: readonly Pick<ToolpathPoint, 'layer'>[]): number {
  let highest = 0;
  for (const point of points) if (point.layer > highest) highest = point.layer;
  return highest;
}

/** Feature type from a slicer's feature comment. */
export function classifyFeature(comment: string): number {
  const text = comment.toLowerCase();
  if (text.includes('outer') || text.includes('external perimeter')) return FEATURE.outerWall;
  if (text.includes('inner') || text.includes('perimeter') || text.includes('wall')) return FEATURE.innerWall;
  if (text.includes('top')) return FEATURE.topSurface;
  if (text.includes('bottom')) return FEATURE.bottomSurface;
  if (text.includes('solid')) return FEATURE.solidInfill;
  if (text.includes('bridge')) return FEATURE.bridge;
  if (text.includes('support')) return FEATURE.support;
  if (text.includes('infill') || text.includes('fill')) return FEATURE.sparseInfill;
  if (text.includes('skirt') || text.includes('brim') || text.includes('prime tower')) return FEATURE.skirt;
  return FEATURE.other;
}
