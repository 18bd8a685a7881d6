// Two-dimensional layer view of a job's G-code with the layer it stopped at.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit';
import type { MoonrakerClient } from '../services/printers/moonraker/client';
import { encodeFilePath } from '../services/gcode/toolpath/remote';
import { stopLayerOf, type LayerData } from './layers';
import { parseLayersInWorker } from './parseInWorker';
import { LAYER_VIEW } from '../styles/palette';

type Load = { kind: 'loading' } | { kind: 'failed'; text: string } | { kind: 'ready'; data: LayerData };

const GRID_MM = 20;

function draw(canvas: HTMLCanvasElement, data: LayerData, shown: number, stop: number | null, labels: { layer: string; error: string | null }) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.fillStyle = LAYER_VIEW.background;
  ctx.fillRect(0, 0, width, height);
  const { minX, maxX, minY, maxY } = data.bounds;
  const spanX = maxX - minX || 220;
  const spanY = maxY - minY || 220;
  const scale = Math.min((width - 32) / spanX, (height - 32) / spanY);
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  const toX = (x: number) => width / 2 + (x - cx) * scale;
  const toY = (y: number) => height / 2 - (y - cy) * scale;
  ctx.strokeStyle = 'rgba(255,255,255,0.03)';
  ctx.lineWidth = 1;
  for (let x = Math.floor(minX / GRID_MM) * GRID_MM; x <= maxX; x += GRID_MM) {
    ctx.beginPath();
    ctx.moveTo(toX(x), 0);
    ctx.lineTo(toX(x), height);
    ctx.stroke();
  }
  for (let y = Math.floor(minY / GRID_MM) * GRID_MM; y <= maxY; y += GRID_MM) {
    ctx.beginPath();
    ctx.moveTo(0, toY(y));
    ctx.lineTo(width, toY(y));
    ctx.stroke();
  }
  const { count, xs, ys, layer, isTravel } = data;
  for (let i = 1; i < count; i += 1) {
    const pointLayer = layer[i]!;
    if (pointLayer > shown) break;
    if (isTravel[i]) continue;
    if (stop !== null && pointLayer > stop) {
      ctx.strokeStyle = 'rgba(239, 68, 68, 0.15)';
      ctx.lineWidth = 0.4;
    } else if (pointLayer === shown) {
      ctx.strokeStyle = LAYER_VIEW.shown;
      ctx.lineWidth = 1.5;
    } else if (pointLayer === stop) {
      ctx.strokeStyle = LAYER_VIEW.stop;
      ctx.lineWidth = 1.2;
    } else {
      ctx.strokeStyle = `rgba(142, 223, 248, ${Math.max(0.06, 0.35 - (shown - pointLayer) * 0.015)})`;
      ctx.lineWidth = 0.6;
    }
    ctx.beginPath();
    ctx.moveTo(toX(xs[i - 1]!), toY(ys[i - 1]!));
    ctx.lineTo(toX(xs[i]!), toY(ys[i]!));
    ctx.stroke();
  }
  ctx.font = '11px monospace';
  ctx.fillStyle = 'rgba(255,255,255,0.8)';
  ctx.fillText(labels.layer, 10, 18);
  if (labels.error) {
    ctx.fillStyle = LAYER_VIEW.stop;
    ctx.fillText(labels.error, 10, 34);
  }
}

export function LayerView({ client, filename, progress, completed }: { client: MoonrakerClient; filename: string; progress: number | null; completed: boolean }) {
  const { t } = useTranslation();
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [shown, setShown] = useState(0);
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    let current = true;
    setLoad({ kind: 'loading' });
    (async () => {
      const response = await client.fetch(`/server/files/gcodes/${encodeFilePath(filename)}`);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return parseLayersInWorker(await response.arrayBuffer());
    })().then(
      (data) => {
        if (!current) return;
        const stop = stopLayerOf(progress, completed, data.highestLayer);
        setShown(stop ?? data.highestLayer);
        setLoad({ kind: 'ready', data });
      },
      (failure: unknown) => {
        if (!current) return;
        const text = failure instanceof Error ? failure.message : '';
        setLoad({ kind: 'failed', text: text === 'HTTP 404' ? t('pp.fileDeletedFromPrinter') : text || t('pp.fileLoadError') });
      },
    );
    return () => {
      current = false;
    };
  }, [client, filename, progress, completed, t]);

  const data = load.kind === 'ready' ? load.data : null;
  const highest = data?.highestLayer ?? 0;
  const stop = data ? stopLayerOf(progress, completed, highest) : null;
  useEffect(() => {
    const element = canvas.current;
    if (!element || !data) return;
    const labels = { layer: t('pp.layerOf', { current: shown, total: highest }), error: stop !== null && shown >= stop ? `⚠ ${t('pp.errorAtLayer', { layer: stop })}` : null };
    const redraw = () => draw(element, data, shown, stop, labels);
    redraw();
    const observer = new ResizeObserver(redraw);
    observer.observe(element);
    return () => observer.disconnect();
  }, [data, shown, stop, highest, t]);

  return (
    <div className="flex h-full min-h-[320px] flex-col gap-2" data-testid="layer-view">
      <div className="relative min-h-[280px] flex-1 overflow-hidden rounded-md">
        <canvas ref={canvas} className="absolute inset-0 h-full w-full" data-testid="layer-canvas" data-shown={shown} data-stop={stop ?? ''} />
        {load.kind === 'loading' && <div className="absolute inset-0 flex items-center justify-center bg-black/50 text-sm">{t('pp.loadingGcode')}</div>}
        {load.kind === 'failed' && (
          <div className="absolute inset-0 flex items-center justify-center bg-video text-sm text-destructive" data-testid="layer-error">
            {load.text}
          </div>
        )}
      </div>
      {highest > 0 && (
        <div className="flex items-center gap-2 text-xs">
          <Button size="icon-xs" variant="ghost" aria-label={t('pp.previousLayer')} disabled={shown <= 1} onClick={() => setShown((n) => Math.max(1, n - 1))}>
            <ChevronLeft size={14} />
          </Button>
          <input
            type="range"
            min={1}
            max={highest}
            value={shown}
            onChange={(event) => setShown(Number(event.target.value))}
            className="flex-1"
            aria-label={t('pp.layer')}
            data-testid="layer-slider"
          />
          <Button size="icon-xs" variant="ghost" aria-label={t('pp.nextLayer')} disabled={shown >= highest} onClick={() => setShown((n) => Math.min(highest, n + 1))}>
            <ChevronRight size={14} />
          </Button>
          <span className="font-mono tabular-nums" data-testid="layer-count">
            {shown} / {highest}
          </span>
          {stop !== null && (
            <Button size="xs" variant="destructive" onClick={() => setShown(stop)}>
              {t('pp.jumpToErrorLayer')}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
