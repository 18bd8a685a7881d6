// The print preview seen from above: the bed, the layers below the nozzle,
// the current layer up to the nozzle with a fading trail, and the view's
// zoom and pan. The finished layers are kept as images per model.
import type { Plate } from '../../services/gcode/toolpath/facts';
import type { ToolpathModel, ToolpathPoint } from '../../services/gcode/toolpath/model';
import type { Cursor, LayerIndex, LayerSpan } from './cursor';
import { TOP_DOWN } from '../../styles/palette';

export type Bed = Plate;
export const DEFAULT_BED: Bed = { minX: 0, minY: 0, sizeX: 400, sizeY: 400 };

export interface TopView {
  zoom: number;
  panX: number;
  panY: number;
}
export const HOME_VIEW: TopView = { zoom: 1, panX: 0, panY: 0 };

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 20;
export const BUTTON_ZOOM = 1.3;
export const TRAIL_SEGMENTS = 300;
export const FLUSH_SEGMENTS = 20_000;
const MARGIN = 40;
const GRID_MM = 50;
const CACHED_IMAGES = 2;

export const clampZoom = (zoom: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));

export interface Frame {
  scale: number;
  /** Screen position of the bed's middle. */
  centreX: number;
  centreY: number;
}

export function frameOf(width: number, height: number, bed: Bed, view: TopView): Frame {
  const scale = Math.min((width - MARGIN) / bed.sizeX, (height - MARGIN) / bed.sizeY) * view.zoom;
  return { scale, centreX: width / 2 + view.panX, centreY: height / 2 + view.panY };
}

export function toScreen(frame: Frame, bed: Bed, x: number, y: number): [number, number] {
  return [frame.centreX + (x - bed.minX - bed.sizeX / 2) * frame.scale, frame.centreY - (y - bed.minY - bed.sizeY / 2) * frame.scale];
}

/** The view zoomed by `factor` (within the limits) keeping the bed point under (px, py) in place. */
export function zoomAt(view: TopView, factor: number, px: number, py: number, width: number, height: number): TopView {
  const zoom = clampZoom(view.zoom * factor);
  const ratio = zoom / view.zoom;
  const offsetX = px - width / 2;
  const offsetY = py - height / 2;
  return { zoom, panX: offsetX - (offsetX - view.panX) * ratio, panY: offsetY - (offsetY - view.panY) * ratio };
}

export const wheelFactor = (deltaY: number) => (deltaY > 0 ? 0.9 : 1.1);

/** The zoom printed over the view, only away from 1. */
export const zoomLabel = (zoom: number): string | null => (zoom < 0.95 || zoom > 1.05 ? `${zoom.toFixed(1)}×` : null);

/** Trail look at `t` from 0 (oldest segment) to 1 (at the nozzle). */
export const trailStyle = (t: number) => ({ alpha: 0.15 + 0.85 * t * t, width: 0.8 + 1.7 * t });

/** A segment ending at point `i` prints: it is no travel and stays in its layer. */
export const printsSegment = (lines: readonly ToolpathPoint[], i: number) => i > 0 && !lines[i]!.isTravel && lines[i - 1]!.layer === lines[i]!.layer;

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Strokes the printing segments from `from` to `to` (end points), flushing the path every 20000 segments. */
export function strokeSegments(ctx: Ctx, lines: readonly ToolpathPoint[], from: number, to: number, frame: Frame, bed: Bed): void {
  let pending = 0;
  ctx.beginPath();
  for (let i = Math.max(1, from); i < to; i++) {
    if (!printsSegment(lines, i)) continue;
    const a = lines[i - 1]!;
    const b = lines[i]!;
    ctx.moveTo(...toScreen(frame, bed, a.x, a.y));
    ctx.lineTo(...toScreen(frame, bed, b.x, b.y));
    if (++pending === FLUSH_SEGMENTS) {
      ctx.stroke();
      ctx.beginPath();
      pending = 0;
    }
  }
  if (pending > 0) ctx.stroke();
}

function strokeLayers(ctx: Ctx, lines: readonly ToolpathPoint[], layers: readonly LayerSpan[], frame: Frame, bed: Bed): void {
  for (const layer of layers) strokeSegments(ctx, lines, layer.first, layer.end, frame, bed);
}

/** The bed, its grid and label, and every layer: below the cursor's layer light blue, the rest faint. */
function drawBackground(ctx: Ctx, width: number, height: number, model: ToolpathModel, index: LayerIndex, ordinal: number, bed: Bed, frame: Frame): void {
  ctx.fillStyle = TOP_DOWN.background;
  ctx.fillRect(0, 0, width, height);
  const [left, top] = toScreen(frame, bed, bed.minX, bed.minY + bed.sizeY);
  const [right, bottom] = toScreen(frame, bed, bed.minX + bed.sizeX, bed.minY);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,0.06)';
  ctx.beginPath();
  for (let x = Math.ceil(bed.minX / GRID_MM) * GRID_MM; x <= bed.minX + bed.sizeX; x += GRID_MM) {
    const [sx] = toScreen(frame, bed, x, 0);
    ctx.moveTo(sx, top);
    ctx.lineTo(sx, bottom);
  }
  for (let y = Math.ceil(bed.minY / GRID_MM) * GRID_MM; y <= bed.minY + bed.sizeY; y += GRID_MM) {
    const [, sy] = toScreen(frame, bed, 0, y);
    ctx.moveTo(left, sy);
    ctx.lineTo(right, sy);
  }
  ctx.stroke();
  ctx.setLineDash([6, 4]);
  ctx.strokeStyle = 'rgba(255,255,255,0.3)';
  ctx.strokeRect(left, top, right - left, bottom - top);
  ctx.setLineDash([]);
  const [cx, cy] = toScreen(frame, bed, bed.minX + bed.sizeX / 2, bed.minY + bed.sizeY / 2);
  ctx.strokeStyle = 'rgba(255,255,255,0.18)';
  ctx.beginPath();
  ctx.moveTo(cx - 8, cy);
  ctx.lineTo(cx + 8, cy);
  ctx.moveTo(cx, cy - 8);
  ctx.lineTo(cx, cy + 8);
  ctx.stroke();
  ctx.fillStyle = 'rgba(255,255,255,0.45)';
  ctx.font = '10px sans-serif';
  ctx.fillText(`${Math.round(bed.sizeX)}×${Math.round(bed.sizeY)} mm`, left + 4, bottom - 4);

  ctx.lineCap = 'round';
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(125,211,252,0.1)';
  strokeLayers(ctx, model.lines, index.byZ.slice(0, ordinal), frame, bed);
  ctx.strokeStyle = 'rgba(255,255,255,0.03)';
  strokeLayers(ctx, model.lines, index.byZ.slice(ordinal), frame, bed);
}

/** The current layer up to the cursor, the trail and the nozzle. */
function drawProgress(ctx: Ctx, model: ToolpathModel, index: LayerIndex, cursor: Cursor, bed: Bed, frame: Frame): void {
  const lines = model.lines;
  const layer = index.byZ[cursor.ordinal];
  if (!layer || lines.length === 0) return;
  ctx.lineCap = 'round';
  ctx.lineWidth = 1.2;
  ctx.strokeStyle = 'rgba(91,93,255,0.3)';
  strokeSegments(ctx, lines, layer.first, cursor.point + 1, frame, bed);
  const from = Math.max(1, cursor.point - TRAIL_SEGMENTS + 1);
  for (let i = from; i <= cursor.point; i++) {
    if (!printsSegment(lines, i)) continue;
    const style = trailStyle((i - from + 1) / (cursor.point - from + 1));
    ctx.strokeStyle = `rgba(125,211,252,${style.alpha.toFixed(3)})`;
    ctx.lineWidth = style.width;
    ctx.beginPath();
    ctx.moveTo(...toScreen(frame, bed, lines[i - 1]!.x, lines[i - 1]!.y));
    ctx.lineTo(...toScreen(frame, bed, lines[i]!.x, lines[i]!.y));
    ctx.stroke();
  }
  const nozzle = lines[Math.min(cursor.point, lines.length - 1)]!;
  const [nx, ny] = toScreen(frame, bed, nozzle.x, nozzle.y);
  const glow = ctx.createRadialGradient(nx, ny, 0, nx, ny, 12);
  glow.addColorStop(0, 'rgba(250,204,21,0.9)');
  glow.addColorStop(1, 'rgba(250,204,21,0)');
  ctx.fillStyle = glow;
  ctx.beginPath();
  ctx.arc(nx, ny, 12, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = TOP_DOWN.nozzle;
  ctx.beginPath();
  ctx.arc(nx, ny, 3, 0, Math.PI * 2);
  ctx.fill();
  ctx.strokeStyle = 'rgba(253,230,138,0.6)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(nx - 16, ny);
  ctx.lineTo(nx - 6, ny);
  ctx.moveTo(nx + 6, ny);
  ctx.lineTo(nx + 16, ny);
  ctx.moveTo(nx, ny - 16);
  ctx.lineTo(nx, ny - 6);
  ctx.moveTo(nx, ny + 6);
  ctx.lineTo(nx, ny + 16);
  ctx.stroke();
}

export interface TopDownScene {
  model: ToolpathModel;
  index: LayerIndex;
  cursor: Cursor;
  bed: Bed;
}

interface CachedImage {
  key: string;
  ordinal: number;
  width: number;
  height: number;
  frame: Frame;
  image: HTMLCanvasElement;
}

/** Draws scenes onto one canvas, keeping at most two background images per model. */
export class TopDownPainter {
  private images = new WeakMap<ToolpathModel, CachedImage[]>();

  constructor(private readonly makeImage: () => HTMLCanvasElement = () => document.createElement('canvas')) {}

  clear(): void {
    this.images = new WeakMap();
  }

  /** Full drawing: the background image for this layer and view (made when missing), then the progress. */
  draw(ctx: CanvasRenderingContext2D, width: number, height: number, ratio: number, scene: TopDownScene, view: TopView): void {
    const frame = frameOf(width, height, scene.bed, view);
    const key = `${scene.cursor.ordinal}|${width}x${height}@${ratio}|${view.zoom},${view.panX},${view.panY}|${scene.bed.minX},${scene.bed.minY},${scene.bed.sizeX},${scene.bed.sizeY}`;
    const list = this.images.get(scene.model) ?? [];
    let cached = list.find((entry) => entry.key === key);
    if (!cached) {
      const image = this.makeImage();
      image.width = Math.round(width * ratio);
      image.height = Math.round(height * ratio);
      const imageCtx = image.getContext('2d');
      if (!imageCtx) return;
      imageCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawBackground(imageCtx, width, height, scene.model, scene.index, scene.cursor.ordinal, scene.bed, frame);
      cached = { key, ordinal: scene.cursor.ordinal, width, height, frame, image };
      this.images.set(scene.model, [cached, ...list].slice(0, CACHED_IMAGES));
    }
    ctx.drawImage(cached.image, 0, 0, width, height);
    drawProgress(ctx, scene.model, scene.index, scene.cursor, scene.bed, frame);
    this.label(ctx, view);
  }

  /** Quick drawing while zooming or panning: the newest image of this layer moved and scaled to the view. */
  drawMoving(ctx: CanvasRenderingContext2D, width: number, height: number, scene: TopDownScene, view: TopView): boolean {
    const cached = this.images.get(scene.model)?.find((entry) => entry.ordinal === scene.cursor.ordinal && entry.width === width && entry.height === height);
    if (!cached) return false;
    const frame = frameOf(width, height, scene.bed, view);
    const k = frame.scale / cached.frame.scale;
    ctx.fillStyle = TOP_DOWN.background;
    ctx.fillRect(0, 0, width, height);
    ctx.save();
    ctx.translate(frame.centreX - cached.frame.centreX * k, frame.centreY - cached.frame.centreY * k);
    ctx.scale(k, k);
    ctx.drawImage(cached.image, 0, 0, width, height);
    ctx.restore();
    drawProgress(ctx, scene.model, scene.index, scene.cursor, scene.bed, frame);
    this.label(ctx, view);
    return true;
  }

  private label(ctx: CanvasRenderingContext2D, view: TopView): void {
    const text = zoomLabel(view.zoom);
    if (!text) return;
    ctx.fillStyle = 'rgba(255,255,255,0.6)';
    ctx.font = '11px sans-serif';
    ctx.fillText(text, 10, 18);
  }
}
