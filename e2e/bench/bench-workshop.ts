// The workshop home in the real window under the software GL (a keyring of its
// own): 20 printers live from Moonraker fakes on 127.0.57.x, the scene held
// active by a flight tour (the next printer every second, back to the overview
// after the last). The reference is an empty WebGL2 canvas of the same size
// cleared every frame in the same window, in turns with the tour. Prints the
// median and p95 time between drawn frames of each and the drawing quality
// level the scene reached.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { benchPrinters, signedIn, type Page } from '../harness/fleetPage.ts';
import { ownSecretService, waitFor } from '../harness/harness.ts';
import { startSignInFakes } from '../harness/peers.ts';

const PRINTERS = 20;
const TURNS = 3;
const TOUR_S = 20;
const EMPTY_S = 7;
const HOP_MS = 1_000;
const CANVAS = '[data-testid=workshop-canvas]';

type Pacing = { median: number; p95: number; frames: number };

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-workshop-'));
const secrets = await ownSecretService(scratch);
const signIn = await startSignInFakes(scratch);
const { printers, stored } = benchPrinters(57, 30, PRINTERS);
printers.forEach((fake, i) => {
  if (i % 3 !== 0) return;
  fake.moonraker.klipper.set('print_stats', { state: 'printing', filename: 'part.gcode', print_duration: 600 });
  fake.moonraker.klipper.set('display_status', { progress: 0.1 + i / 40, message: null });
});
await Promise.all(printers.map((fake) => fake.start()));

// The gaps between the frames timed so far join the turn's kind.
const gather = 'window.__gaps[args[0]].push(...window.__times.slice(1).map((t, i) => t - window.__times[i])); window.__times = []; return null;';

// The workshop at rest, its frames timed: every drawn frame clears its canvas once.
async function workshopShown(page: Page): Promise<void> {
  await page.testId('workshop-home', 30_000);
  await page.shows(`Устройства (${PRINTERS})`, 30_000);
  await waitFor(
    'the camera at rest',
    async () => ((await page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset.flying ?? null;')) === 'false' ? true : undefined),
    30_000,
  );
  await page.run(
    `const canvas = document.querySelector(args[0]);
    const gl = canvas.getContext('webgl2');
    window.__times = [];
    window.__size ??= [canvas.width, canvas.height];
    const clear = gl.clear.bind(gl);
    gl.clear = (bits) => { window.__times.push(performance.now()); return clear(bits); };
    return null;`,
    CANVAS,
  );
}

try {
  await signedIn({ env: { ...signIn.env, DBUS_SESSION_BUS_ADDRESS: secrets.address }, storage: { 'kelvora:local-printers': JSON.stringify(stored) } }, async (page) => {
    await page.run('window.__gaps = { scene: [], empty: [] }; return null;');
    const key = (name: string) => page.run('document.body.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true })); return null;', name);
    let level: string | null = null;
    for (let turn = 0; turn < TURNS; turn += 1) {
      if (turn > 0) await page.run('location.hash = "#/dashboard"; return null;');
      await workshopShown(page);
      for (let hop = 0; hop < (TOUR_S * 1000) / HOP_MS; hop += 1) {
        await key(hop % (PRINTERS + 1) === PRINTERS ? 'Escape' : 'ArrowRight');
        await new Promise((resolve) => setTimeout(resolve, HOP_MS));
      }
      level = await page.run<string | null>('return document.querySelector(args[0])?.dataset.quality ?? null;', CANVAS);
      await page.run(gather, 'scene');

      // The same window without the workshop: an empty WebGL2 canvas of that size, cleared every frame.
      await page.run('location.hash = "#/settings"; return null;');
      await waitFor('the workshop gone', async () => ((await page.run('return document.querySelector(args[0]);', CANVAS)) === null ? true : undefined));
      await page.run(
        `const [seconds] = args;
        const canvas = document.createElement('canvas');
        [canvas.width, canvas.height] = window.__size;
        canvas.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;z-index:99999';
        document.body.append(canvas);
        const gl = canvas.getContext('webgl2');
        window.__times = [];
        const started = performance.now();
        await new Promise((resolve) => {
          const frame = (now) => {
            gl.clearColor(0.03, 0.04, 0.08, 1);
            gl.clear(gl.COLOR_BUFFER_BIT);
            window.__times.push(now);
            if (now - started < seconds * 1000) requestAnimationFrame(frame); else resolve();
          };
          requestAnimationFrame(frame);
        });
        canvas.remove();
        return null;`,
        EMPTY_S,
      );
      await page.run(gather, 'empty');
    }
    const [width, height] = await page.run<[number, number]>('return window.__size;');
    const pace = (which: string) =>
      page.run<Pacing>(
        `const gaps = window.__gaps[args[0]].sort((a, b) => a - b);
        return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length };`,
        which,
      );
    const scene = await pace('scene');
    const empty = await pace('empty');
    const ms = (value: number) => `${value.toFixed(1)} ms`;
    console.log(
      `Workshop scene, ${PRINTERS} printers, ${width}×${height} px, flight tour: ` +
        `median ${ms(scene.median)}, p95 ${ms(scene.p95)} between drawn frames (${scene.frames} frames), quality level ${level ?? '?'}; ` +
        `reference empty WebGL2 canvas of that size cleared every frame: median ${ms(empty.median)}, p95 ${ms(empty.p95)} (${empty.frames} frames); ` +
        `ratio ${(scene.median / empty.median).toFixed(2)} (median, ${TURNS} interleaved turns of ${TOUR_S} s and ${EMPTY_S} s)`,
    );
  });
} finally {
  await Promise.all(printers.map((fake) => fake.stop()));
  await signIn.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
