// Draws the temperature chart on a 2D canvas context.
import { ageLabel, axisLabel, gridStep, nearestIndex, timeLabelStep, verticalRange, type Point, type SeriesDef, type Units } from './tempChart';

export const MARGIN = { top: 10, right: 12, bottom: 30, left: 50 };
const POWER_SHARE = 0.3;

export interface ChartFrame {
  width: number;
  height: number;
  points: readonly Point[];
  series: readonly SeriesDef[];
  windowSeconds: number;
  now: number;
  hoverX: number | null;
  units: Units;
}

const alphaHex = (alpha: number) =>
  Math.round(alpha * 255)
    .toString(16)
    .padStart(2, '0');

/** Draws one frame; answers the points inside the window. */
export function drawChart(ctx: CanvasRenderingContext2D, frame: ChartFrame): number {
  const { width, height, series, windowSeconds, now, units } = frame;
  const start = now - windowSeconds * 1000;
  const points = frame.points.filter((point) => point.time >= start);
  ctx.clearRect(0, 0, width, height);
  if (points.length < 2) return points.length;
  const plotW = width - MARGIN.left - MARGIN.right;
  const plotH = height - MARGIN.top - MARGIN.bottom;
  const visible = series.filter((entry) => entry.visible);
  const values: number[] = [];
  for (const point of points)
    for (const entry of visible) {
      values.push(point[entry.id] ?? 0, point[`${entry.id}Target`] ?? 0);
    }
  const { low, high } = verticalRange(values);
  const x = (time: number) => MARGIN.left + ((time - start) / (windowSeconds * 1000)) * plotW;
  const y = (value: number) => MARGIN.top + plotH - ((value - low) / (high - low)) * plotH;

  ctx.font = '11px sans-serif';
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,0.08)';
  ctx.fillStyle = 'rgba(255,255,255,0.5)';
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  const step = gridStep(high - low);
  for (let value = Math.ceil(low / step) * step; value <= high; value += step) {
    ctx.beginPath();
    ctx.moveTo(MARGIN.left, y(value));
    ctx.lineTo(width - MARGIN.right, y(value));
    ctx.stroke();
    ctx.fillText(`${value}°`, MARGIN.left - 6, y(value));
  }
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  const timeStep = timeLabelStep(windowSeconds);
  for (let age = 0; age <= windowSeconds; age += timeStep) {
    ctx.textAlign = age === 0 ? 'right' : 'center';
    ctx.fillText(axisLabel(age, units), x(now - age * 1000), height - MARGIN.bottom + 8);
  }

  const bottom = MARGIN.top + plotH;
  for (const entry of visible) {
    if (entry.powerAlpha === null) continue;
    ctx.beginPath();
    ctx.moveTo(x(points[0]!.time), bottom);
    for (const point of points) ctx.lineTo(x(point.time), bottom - Math.min(1, Math.max(0, point[`${entry.id}Power`] ?? 0)) * plotH * POWER_SHARE);
    ctx.lineTo(x(points.at(-1)!.time), bottom);
    ctx.closePath();
    ctx.fillStyle = entry.colour + alphaHex(entry.powerAlpha);
    ctx.fill();
  }
  for (const entry of visible) {
    const target = points.at(-1)![`${entry.id}Target`] ?? 0;
    if (target > 0) {
      ctx.save();
      ctx.setLineDash([6, 4]);
      ctx.strokeStyle = entry.colour + '99';
      ctx.beginPath();
      ctx.moveTo(MARGIN.left, y(target));
      ctx.lineTo(width - MARGIN.right, y(target));
      ctx.stroke();
      ctx.restore();
    }
    ctx.strokeStyle = entry.colour;
    ctx.lineWidth = 2;
    ctx.beginPath();
    points.forEach((point, index) => (index ? ctx.lineTo : ctx.moveTo).call(ctx, x(point.time), y(point[entry.id] ?? 0)));
    ctx.stroke();
    ctx.lineWidth = 1;
  }

  if (frame.hoverX !== null && frame.hoverX >= MARGIN.left && frame.hoverX <= width - MARGIN.right) {
    const time = start + ((frame.hoverX - MARGIN.left) / plotW) * windowSeconds * 1000;
    const point = points[nearestIndex(points, time)]!;
    const px = x(point.time);
    ctx.strokeStyle = 'rgba(255,255,255,0.35)';
    ctx.beginPath();
    ctx.moveTo(px, MARGIN.top);
    ctx.lineTo(px, bottom);
    ctx.stroke();
    const lines = [ageLabel((now - point.time) / 1000, units)];
    for (const entry of visible) {
      ctx.fillStyle = entry.colour;
      ctx.beginPath();
      ctx.arc(px, y(point[entry.id] ?? 0), 3, 0, Math.PI * 2);
      ctx.fill();
      lines.push(`${(point[entry.id] ?? 0).toFixed(1)}°`);
    }
    const boxW = 80;
    const boxX = px + boxW + 12 > width ? px - boxW - 8 : px + 8;
    ctx.fillStyle = 'rgba(15,15,25,0.9)';
    ctx.fillRect(boxX, MARGIN.top, boxW, lines.length * 15 + 8);
    ctx.textAlign = 'left';
    lines.forEach((line, index) => {
      ctx.fillStyle = index === 0 ? 'rgba(255,255,255,0.7)' : visible[index - 1]!.colour;
      ctx.fillText(line, boxX + 6, MARGIN.top + 4 + index * 15);
    });
  }
  return points.length;
}
