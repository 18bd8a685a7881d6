// The temperature chart's redraw in the real web view (a keyring of its own):
// 1800 points of six series (temperature, target and power each) over an
// 1800 s window with the hover box on, against a plain canvas polyline of the
// same points, the two redrawn in turn, beside the 16.7 ms budget of a 60 Hz
// frame. Each redraw ends with a one-pixel read so that the canvas has really
// painted before the clock stops.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageScript } from './gcodeBenchText.ts';
import { ownSecretService, startApp } from '../harness/harness.ts';

const POINTS = 1800;
const WINDOW_SECONDS = 1800;
const ROUNDS = 300;
const BLOCK = 20;
const FRAME_MS = 1000 / 60;

const bundle = await pageScript(
  "export { drawChart } from './printer/widgets/chartDraw';\nexport { DEFAULT_SERIES } from './printer/widgets/tempChart';",
  'kelvoraChart',
  join(import.meta.dirname, '../../ui'),
);

type Timing = { mean: number; p95: number };

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-chart-'));
const secrets = await ownSecretService(scratch);
const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: secrets.address } });
try {
  // The chart, its points and canvas set up once; the redraws then go in
  // blocks, one page script each, so that no script outlasts the driver's
  // request limit on a loaded machine.
  await app.run(
    bundle +
      `
    const [count, windowSeconds] = args;
    const series = kelvoraChart.DEFAULT_SERIES.map((entry) => ({ ...entry, visible: true }));
    const now = Date.now();
    const points = [];
    for (let i = 0; i < count; i++) {
      const point = { time: now - (count - 1 - i) * 1000 };
      series.forEach((entry, s) => {
        point[entry.id] = 25 + s * 30 + 10 * Math.sin(i / (40 + s * 7));
        point[entry.id + 'Target'] = 30 + s * 30;
        point[entry.id + 'Power'] = 0.5 + 0.4 * Math.sin(i / 25);
      });
      points.push(point);
    }
    const canvas = document.createElement('canvas');
    canvas.width = 900;
    canvas.height = 300;
    document.body.appendChild(canvas);
    const ctx = canvas.getContext('2d');
    const units = { now: 'now', seconds: 's', minutes: 'm' };
    const frame = { width: 900, height: 300, points, series, windowSeconds, now, hoverX: 450, units };
    const timed = (draw, round) => {
      const start = performance.now();
      draw(round);
      ctx.getImageData(0, 0, 1, 1);
      return performance.now() - start;
    };
    const drawChart = (round) => kelvoraChart.drawChart(ctx, { ...frame, hoverX: 300 + (round % 300) });
    const drawPolyline = () => {
      ctx.clearRect(0, 0, 900, 300);
      for (const entry of series) {
        ctx.strokeStyle = entry.colour;
        ctx.beginPath();
        points.forEach((point, index) => {
          const x = 50 + ((point.time - (now - windowSeconds * 1000)) / (windowSeconds * 1000)) * 838;
          const y = 260 - (point[entry.id] - 0) * 1.2;
          if (index) ctx.lineTo(x, y);
          else ctx.moveTo(x, y);
        });
        ctx.stroke();
      }
    };
    // Rounds first to first + length, the chart and the polyline in turn.
    window.__chartBlock = (first, length) => {
      const times = { chart: [], polyline: [] };
      for (let round = first; round < first + length; round++) {
        times.chart.push(timed(drawChart, round));
        times.polyline.push(timed(drawPolyline, round));
      }
      return times;
    };
    return null;
  `,
    POINTS,
    WINDOW_SECONDS,
  );
  const block = (first: number) => app.run<{ chart: number[]; polyline: number[] }>('return window.__chartBlock(args[0], args[1]);', first, BLOCK);
  // The first block warms up.
  await block(0);
  const times = { chart: [] as number[], polyline: [] as number[] };
  for (let first = BLOCK; first < BLOCK + ROUNDS; first += BLOCK) {
    const taken = await block(first);
    times.chart.push(...taken.chart);
    times.polyline.push(...taken.polyline);
  }
  const summary = (values: number[]): Timing => {
    const sorted = [...values].sort((a, b) => a - b);
    return { mean: sorted.reduce((sum, t) => sum + t, 0) / sorted.length, p95: sorted[Math.floor(sorted.length * 0.95)]! };
  };
  const result = { chart: summary(times.chart), polyline: summary(times.polyline) };
  const ms = (value: number) => `${value.toFixed(2)} ms`;
  console.log(
    `temperature chart, ${POINTS} points × 6 series, ${WINDOW_SECONDS} s window, hover on: ` +
      `mean ${ms(result.chart.mean)}, p95 ${ms(result.chart.p95)} per redraw; ` +
      `reference plain canvas polyline of the same points: mean ${ms(result.polyline.mean)}, p95 ${ms(result.polyline.p95)}; ` +
      `ratio ${(result.chart.mean / result.polyline.mean).toFixed(2)} (mean, ${ROUNDS} interleaved redraws each); frame budget ${ms(FRAME_MS)}`,
  );
} finally {
  await app.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
