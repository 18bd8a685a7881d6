// The workshop home in the real window under the software GL: 20 printers live
// from Moonraker fakes on 127.0.57.x, the scene held active by a flight tour
// (the next printer every second, back to the overview after the last). Prints
// the median and p95 time between drawn frames and the drawing quality level
// reached, beside the same figures for an empty WebGL2 canvas of the same size
// cleared every frame in the same window.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FakePrinter } from '../testing/peers/moonraker/printer.ts';
import { signedIn, startSignInFakes } from './fleetPage.ts';
import { unlockKeyring, waitFor } from './harness.ts';

const PRINTERS = 20;
const TOUR_S = 60;
const HOP_MS = 1_000;
const CANVAS = '[data-testid=workshop-canvas]';

type Pacing = { median: number; p95: number; frames: number; level: string | null; width: number; height: number };

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-workshop-'));
unlockKeyring();
const signIn = await startSignInFakes(scratch);
const printers = Array.from({ length: PRINTERS }, (_, i) => new FakePrinter({ host: `127.0.57.${30 + i}`, mode: 'open' }));
printers.forEach((fake, i) => {
  if (i % 3 !== 0) return;
  fake.moonraker.klipper.set('print_stats', { state: 'printing', filename: 'part.gcode', print_duration: 600 });
  fake.moonraker.klipper.set('display_status', { progress: 0.1 + i / 40, message: null });
});
await Promise.all(printers.map((fake) => fake.start()));
const stored = printers.map((fake, i) => ({
  source: 'local',
  id: `local:00000000-0000-4000-8000-0000000057${String(30 + i).padStart(2, '0')}`,
  name: `Bench ${i + 1}`,
  host: fake.options.host,
  port: null,
  addedAt: '2026-01-01T10:00:00.000Z',
  catalogModelKey: null,
}));

// Frame times: every drawn frame clears its canvas once.
const pace = `const gaps = window.__times.slice(1).map((t, i) => t - window.__times[i]).sort((a, b) => a - b);
  return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length,
    level: document.querySelector(args[0])?.dataset.quality ?? null, width: window.__size[0], height: window.__size[1] };`;

try {
  await signedIn({ env: signIn.env, storage: { 'kelvora:local-printers': JSON.stringify(stored) }, artifacts: join(import.meta.dirname, 'artifacts') }, async (page) => {
    await page.testId('workshop-home', 30_000);
    await page.shows(`Устройства (${PRINTERS})`);
    await waitFor('the camera at rest', async () => ((await page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset.flying ?? null;')) === 'false' ? true : undefined), 30_000);
    await page.run(`const canvas = document.querySelector(args[0]);
      const gl = canvas.getContext('webgl2');
      window.__times = [];
      window.__size = [canvas.width, canvas.height];
      const clear = gl.clear.bind(gl);
      gl.clear = (bits) => { window.__times.push(performance.now()); return clear(bits); };
      return null;`, CANVAS);
    const key = (name: string) => page.run('document.body.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true })); return null;', name);
    for (let hop = 0; hop < (TOUR_S * 1000) / HOP_MS; hop += 1) {
      await key(hop % (PRINTERS + 1) === PRINTERS ? 'Escape' : 'ArrowRight');
      await new Promise((resolve) => setTimeout(resolve, HOP_MS));
    }
    const scene = await page.run<Pacing>(pace, CANVAS);

    // The same window without the workshop: an empty WebGL2 canvas of that size, cleared every frame.
    await page.run('location.hash = "#/settings"; return null;');
    await waitFor('the workshop gone', async () => ((await page.run('return document.querySelector(args[0]);', CANVAS)) === null ? true : undefined));
    await page.run(`const canvas = document.createElement('canvas');
      canvas.width = args[0]; canvas.height = args[1];
      canvas.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;z-index:99999';
      document.body.append(canvas);
      const gl = canvas.getContext('webgl2');
      window.__times = [];
      window.__size = [canvas.width, canvas.height];
      const started = performance.now();
      await new Promise((resolve) => {
        const frame = (now) => {
          gl.clearColor(0.03, 0.04, 0.08, 1);
          gl.clear(gl.COLOR_BUFFER_BIT);
          window.__times.push(now);
          if (now - started < 20000) requestAnimationFrame(frame); else resolve();
        };
        requestAnimationFrame(frame);
      });
      return null;`, scene.width, scene.height);
    const empty = await page.run<Pacing>(pace, CANVAS);
    const ms = (value: number) => `${value.toFixed(1)} ms`;
    console.log(
      `Workshop scene, ${PRINTERS} printers, ${scene.width}×${scene.height} px, flight tour for ${TOUR_S} s: ` +
        `median ${ms(scene.median)}, p95 ${ms(scene.p95)} between drawn frames (${scene.frames} frames), quality level ${scene.level ?? '?'}; ` +
        `empty WebGL2 canvas of that size cleared every frame: median ${ms(empty.median)}, p95 ${ms(empty.p95)} (${empty.frames} frames)`,
    );
  });
} finally {
  await Promise.all(printers.map((fake) => fake.stop()));
  await signIn.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
