// The viewer's flat drawing: the current layer bright and thick, the thirty
// layers below it faint, travel moves on request, a 10 mm grid and labels.
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { TOOLPATH } from '../../styles/palette';

export const BACKGROUND = TOOLPATH.viewerBackground;
export const TOOL_PATH_COLOURS = TOOLPATH.flatTools;
const LAYERS_BELOW = 30;
const MARGIN = 40;

export interface View2d {
  currentLayer: number;
  maxLayer: number;
  showTravel: boolean;
  zoom: number;
  panX: number;
  panY: number;
}

/** Index range of the points drawn: from the first point of layer current − 30 to the first point above the current layer. */
export function drawnRange(model: ToolpathModel, current: number): { start: number; end: number } {
  const lines = model.lines;
  const from = current - LAYERS_BELOW;
  let start = 0;
  if (from > 0) {
    start = lines.findIndex((p) => p.layer >= from);
    if (start < 0) start = lines.length;
  }
  let end = lines.findIndex((p, i) => i >= start && p.layer > current);
  if (end < 0) end = lines.length;
  return { start, end };
}

export function drawToolpath2d(ctx: CanvasRenderingContext2D, width: number, height: number, model: ToolpathModel, view: View2d): void {
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  const b = model.bounds;
  const spanX = b.maxX - b.minX || 220;
  const spanY = b.maxY - b.minY || 220;
  const scale = Math.min((width - MARGIN) / spanX, (height - MARGIN) / spanY) * view.zoom;
  const cx = width / 2 + view.panX;
  const cy = height / 2 + view.panY;
  const midX = (b.minX + b.maxX) / 2;
  const midY = (b.minY + b.maxY) / 2;
  const sx = (x: number) => cx + (x - midX) * scale;
  const sy = (y: number) => cy - (y - midY) * scale;

  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,0.04)';
  ctx.beginPath();
  for (let x = Math.floor(b.minX / 10) * 10; x <= b.maxX; x += 10) {
    ctx.moveTo(sx(x), sy(b.minY));
    ctx.lineTo(sx(x), sy(b.maxY));
  }
  for (let y = Math.floor(b.minY / 10) * 10; y <= b.maxY; y += 10) {
    ctx.moveTo(sx(b.minX), sy(y));
    ctx.lineTo(sx(b.maxX), sy(y));
  }
  ctx.stroke();

  const { start, end } = drawnRange(model, view.currentLayer);
  const lines = model.lines;
  const travel = new Path2D();
  const current = TOOL_PATH_COLOURS.map(() => new Path2D());
  const below = TOOL_PATH_COLOURS.map(() => new Path2D());
  for (let i = Math.max(1, start); i < end; i++) {
    const a = lines[i - 1];
    const p = lines[i];
    if (p.isTravel) {
      if (!view.showTravel) continue;
      travel.moveTo(sx(a.x), sy(a.y));
      travel.lineTo(sx(p.x), sy(p.y));
      continue;
    }
    const path = (p.layer === view.currentLayer ? current : below)[p.tool % TOOL_PATH_COLOURS.length];
    path.moveTo(sx(a.x), sy(a.y));
    path.lineTo(sx(p.x), sy(p.y));
  }
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  if (view.showTravel) {
    ctx.strokeStyle = 'rgba(80,140,255,0.15)';
    ctx.lineWidth = 0.5;
    ctx.stroke(travel);
  }
  ctx.lineWidth = 1;
  ctx.globalAlpha = 0.12;
  below.forEach((path, tool) => {
    ctx.strokeStyle = TOOL_PATH_COLOURS[tool];
    ctx.stroke(path);
  });
  ctx.globalAlpha = 1;
  ctx.lineWidth = 2;
  current.forEach((path, tool) => {
    ctx.strokeStyle = TOOL_PATH_COLOURS[tool];
    ctx.stroke(path);
  });

  ctx.fillStyle = 'rgba(255,255,255,0.5)';
  ctx.font = '11px sans-serif';
  ctx.fillText(`Layer ${view.currentLayer} / ${view.maxLayer}`, 10, 18);
  ctx.fillText(`Zoom: ${view.zoom.toFixed(1)}x`, 10, 34);
}

export const clampZoom = (zoom: number) => Math.min(10, Math.max(0.1, zoom));
