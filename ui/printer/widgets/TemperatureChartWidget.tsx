// Temperature chart: the store's history, then a sample every second, drawn
// on a canvas for the chosen window with the visible series.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { drawChart } from './chartDraw';
import { claimHistoryLoad, persistPoints, pointsOf, releaseHistoryLoad, setPoints } from './chartStore';
import { useDashboardChart, usePresentSeries } from './DashboardChart';
import { DEFAULT_WINDOW, mergePoints, MAX_POINTS, pointsFromStore, spikeFilter, TIME_WINDOWS, type Point, type SeriesId } from './tempChart';

const SAMPLE_MS = 1000;
const REDRAW_MS = 250;
const HISTORY_ATTEMPTS = 8;
const HISTORY_RETRY_MS = 3000;
const PERSIST_EVERY = 10;
const CANVAS_HEIGHT = 340;

function useHistoryLoad(baseUrl: string, wsConnected: boolean, onLoaded: () => void) {
  const { client } = useMoonraker();
  useEffect(() => {
    if (!baseUrl || !wsConnected || !claimHistoryLoad(baseUrl)) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = async (count: number) => {
      let loaded = false;
      try {
        const response = await client.fetch('/server/temperature_store?include_monitors=true');
        if (!response.ok) console.warn(`[TemperatureChart] temperature_store HTTP ${response.status} — retrying`);
        else {
          const body: unknown = await response.json();
          const result = (body as { result?: unknown } | null)?.result;
          const points = result === undefined ? null : pointsFromStore(result, Date.now());
          if (points) {
            const merged = mergePoints(pointsOf(baseUrl), points);
            setPoints(baseUrl, merged);
            persistPoints(baseUrl);
            console.info(`[TemperatureChart] Loaded ${points.length} history points`);
            loaded = true;
            if (live) onLoaded();
          }
        }
      } catch (error) {
        console.warn('[TemperatureChart] Failed to load temperature history:', error);
      }
      if (!loaded && live && count + 1 < HISTORY_ATTEMPTS) timer = setTimeout(() => void attempt(count + 1), HISTORY_RETRY_MS);
    };
    void attempt(0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, baseUrl, wsConnected, onLoaded]);
  // A connection that returns loads the history again.
  useEffect(() => {
    if (!wsConnected && baseUrl) releaseHistoryLoad(baseUrl);
  }, [wsConnected, baseUrl]);
}

export default function TemperatureChartWidget() {
  const { t } = useTranslation();
  const { status, config, wsConnected } = useMoonraker();
  const { series, toggle } = useDashboardChart();
  const present = usePresentSeries();
  const baseUrl = config.baseUrl;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [windowSeconds, setWindowSeconds] = useState<number>(DEFAULT_WINDOW);
  const [width, setWidth] = useState(0);
  const [count, setCount] = useState(() => pointsOf(baseUrl).length);
  const [inWindow, setInWindow] = useState(0);
  const hover = useRef<number | null>(null);
  const latest = useRef({ status, present, series, windowSeconds, width });
  latest.current = { status, present, series, windowSeconds, width };
  const raw = useRef<Record<string, number>>({});
  const frame = useRef(0);
  const lastDraw = useRef(0);

  const draw = useRef(() => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const node = canvas.current;
      const ctx = node?.getContext('2d');
      const { width: w, series: shown, windowSeconds: seconds } = latest.current;
      if (!node || !ctx || w <= 0) return;
      const ratio = window.devicePixelRatio || 1;
      if (node.width !== Math.round(w * ratio)) {
        node.width = Math.round(w * ratio);
        node.height = Math.round(CANVAS_HEIGHT * ratio);
      }
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      lastDraw.current = performance.now();
      const units = { now: t('pp.now'), seconds: t('pp.secondsShort'), minutes: t('pp.minutesShort') };
      setInWindow(
        drawChart(ctx, { width: w, height: CANVAS_HEIGHT, points: pointsOf(baseUrl), series: shown, windowSeconds: seconds, now: Date.now(), hoverX: hover.current, units }),
      );
    });
  }).current;

  useHistoryLoad(baseUrl, wsConnected, () => {
    setCount(pointsOf(baseUrl).length);
    draw();
  });

  useEffect(() => {
    const node = canvas.current?.parentElement;
    if (!node) return;
    const observer = new ResizeObserver(([entry]) => entry && setWidth(entry.contentRect.width));
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    let samples = 0;
    const sample = () => {
      const temps = latest.current.status?.temperatures;
      if (!temps) return;
      const readings: Record<SeriesId, { temperature: number; target: number; power: number } | null> = {
        extruder: temps.extruder,
        bed: temps.heaterBed,
        chamber: temps.heaterChamber,
        extruder1: temps.extruder1,
        dryingChamber1: temps.dryingChamber1,
        dryingChamber2: temps.dryingChamber2,
      };
      const points = pointsOf(baseUrl);
      const last = points.at(-1);
      const point = { time: Date.now() } as Point;
      for (const [id, reading] of Object.entries(readings) as [SeriesId, (typeof readings)[SeriesId]][]) {
        if (!reading) continue;
        const previousRaw = raw.current[id] ?? reading.temperature;
        point[id] = spikeFilter(reading.temperature, last?.[id] ?? 0, previousRaw);
        point[`${id}Target`] = reading.target;
        point[`${id}Power`] = reading.power;
        raw.current[id] = reading.temperature;
      }
      const next = [...points, point];
      setPoints(baseUrl, next.length > MAX_POINTS ? next.slice(-MAX_POINTS) : next);
      samples += 1;
      if (samples % PERSIST_EVERY === 0) persistPoints(baseUrl);
      setCount(pointsOf(baseUrl).length);
      if (performance.now() - lastDraw.current >= REDRAW_MS) draw();
    };
    const timer = setInterval(sample, SAMPLE_MS);
    const unload = () => persistPoints(baseUrl);
    window.addEventListener('beforeunload', unload);
    return () => {
      clearInterval(timer);
      window.removeEventListener('beforeunload', unload);
      persistPoints(baseUrl);
    };
  }, [baseUrl, draw]);

  useEffect(() => draw(), [width, windowSeconds, series, draw]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const waiting = count < 2 ? 'pp.waitingData' : inWindow < 2 ? 'pp.collectingData' : null;
  return (
    <div className="flex flex-col gap-2 p-3" data-testid="widget-temperature-chart">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium">{t('pp.temperatureChart')}</span>
        <div className="ml-auto flex gap-1">
          {TIME_WINDOWS.map((seconds) => {
            const label = `${seconds / 60}${t('pp.minutesShort')}`;
            return (
              <button
                key={seconds}
                type="button"
                aria-label={t('pp.showTimeWindow', { window: label })}
                aria-pressed={seconds === windowSeconds}
                className={cn('rounded-md px-2 py-0.5 text-xs', seconds === windowSeconds ? 'bg-primary/30 text-white' : 'text-muted-foreground hover:bg-white/10')}
                onClick={() => setWindowSeconds(seconds)}
              >
                {label}
              </button>
            );
          })}
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        {series
          .filter((entry) => present[entry.id])
          .map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-label={`${t(entry.visible ? 'pp.hide' : 'pp.show')} ${t(entry.labelKey)}`}
              aria-pressed={entry.visible}
              className={cn('flex items-center gap-1.5 rounded-md px-2 py-0.5 text-xs', entry.visible ? 'bg-white/10' : 'opacity-50')}
              onClick={() => toggle(entry.id)}
              data-testid={`chart-series-${entry.id}`}
            >
              <span className="h-2 w-2 rounded-full" style={{ background: entry.colour }} />
              {t(entry.labelKey)}
            </button>
          ))}
      </div>
      <div className="relative" style={{ height: CANVAS_HEIGHT }}>
        <canvas
          ref={canvas}
          role="img"
          aria-label={t('pp.temperatureChartRealtime')}
          style={{ width: '100%', height: CANVAS_HEIGHT }}
          onPointerMove={(event) => {
            hover.current = event.clientX - event.currentTarget.getBoundingClientRect().left;
            draw();
          }}
          onPointerLeave={() => {
            hover.current = null;
            draw();
          }}
        />
        {waiting && (
          <span className="absolute inset-0 flex items-center justify-center text-sm text-muted-foreground" data-testid="chart-waiting">
            {t(waiting)}
          </span>
        )}
      </div>
    </div>
  );
}
