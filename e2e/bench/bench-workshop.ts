// The workshop home in the real window under the software GL (a keyring of its
// own): 20 printers live from Moonraker fakes on 127.0.57.x, the scene held
// active by a flight tour (the next printer every second, back to the overview
// after the last). The reference is a plain three.js scene of the same canvas
// size in the same window (a floor of points, a box per printer, six glass
// panels with backdrop blur over it) drawn every frame, in turns with the
// tour. Prints the CPU time of all the application's processes per drawn
// frame of each, the median and p95 time between drawn frames, and the
// drawing quality level the scene reached.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cpuMs } from './cpuTime.ts';
import { threeScenePage } from './referencePages.ts';
import { benchPrinters, signedIn, type Page } from '../harness/fleetPage.ts';
import { applicationPids, ownSecretService, processTree, waitFor, type App } from '../harness/harness.ts';
import { startSignInFakes } from '../harness/peers.ts';

const PRINTERS = 20;
const TURNS = 3;
const TOUR_S = 20;
const REFERENCE_S = 7;
const HOP_MS = 1_000;
const CANVAS = '[data-testid=workshop-canvas]';

type Pacing = { median: number; p95: number; frames: number };

/** CPU time of every process of the application so far, in milliseconds. */
const appCpuMs = (app: App) => cpuMs(applicationPids(app.home).flatMap(processTree));

const referenceScene = await threeScenePage();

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
  let app: App | undefined;
  const onStart = (started: App) => (app = started);
  await signedIn({ env: { ...signIn.env, DBUS_SESSION_BUS_ADDRESS: secrets.address }, storage: { 'kelvora:local-printers': JSON.stringify(stored) }, onStart }, async (page) => {
    await page.run('window.__gaps = { scene: [], reference: [] }; return null;');
    const cpu = { scene: 0, reference: 0 };
    const key = (name: string) => page.run('document.body.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true })); return null;', name);
    let level: string | null = null;
    for (let turn = 0; turn < TURNS; turn += 1) {
      if (turn > 0) await page.run('location.hash = "#/dashboard"; return null;');
      await workshopShown(page);
      let before = appCpuMs(app!);
      for (let hop = 0; hop < (TOUR_S * 1000) / HOP_MS; hop += 1) {
        await key(hop % (PRINTERS + 1) === PRINTERS ? 'Escape' : 'ArrowRight');
        await new Promise((resolve) => setTimeout(resolve, HOP_MS));
      }
      cpu.scene += appCpuMs(app!) - before;
      level = await page.run<string | null>('return document.querySelector(args[0])?.dataset.quality ?? null;', CANVAS);
      await page.run(gather, 'scene');

      // The same window without the workshop: the reference scene of that size.
      await page.run('location.hash = "#/settings"; return null;');
      await waitFor('the workshop gone', async () => ((await page.run('return document.querySelector(args[0]);', CANVAS)) === null ? true : undefined));
      before = appCpuMs(app!);
      await page.run(
        `${referenceScene} await new Promise((resolve) => setTimeout(resolve, args[3] * 1000)); window.__reference.stop(); return null;`,
        ...(await page.run<[number, number]>('return window.__size;')),
        PRINTERS,
        REFERENCE_S,
      );
      cpu.reference += appCpuMs(app!) - before;
      await page.run(gather, 'reference');
    }
    const [width, height] = await page.run<[number, number]>('return window.__size;');
    const pace = (which: string) =>
      page.run<Pacing>(
        `const gaps = window.__gaps[args[0]].sort((a, b) => a - b);
        return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length };`,
        which,
      );
    const scene = await pace('scene');
    const reference = await pace('reference');
    // Frames drawn: a gap follows every frame but each turn's first.
    const perFrame = (which: 'scene' | 'reference', pacing: Pacing) => cpu[which] / (pacing.frames + TURNS);
    const ms = (value: number) => `${value.toFixed(1)} ms`;
    console.log(
      `Workshop scene, ${PRINTERS} printers, ${width}×${height} px, flight tour: CPU ${ms(perFrame('scene', scene))} per drawn frame, ` +
        `median ${ms(scene.median)}, p95 ${ms(scene.p95)} between drawn frames (${scene.frames} frames), quality level ${level ?? '?'}; ` +
        `reference three.js scene of that size (floor of points, ${PRINTERS} boxes, six blurred glass panels): CPU ${ms(perFrame('reference', reference))} per drawn frame, ` +
        `median ${ms(reference.median)}, p95 ${ms(reference.p95)} (${reference.frames} frames); ` +
        `ratio ${(perFrame('scene', scene) / perFrame('reference', reference)).toFixed(2)} (CPU of all processes per frame, ${TURNS} interleaved turns of ${TOUR_S} s and ${REFERENCE_S} s)`,
    );
  });
} finally {
  await Promise.all(printers.map((fake) => fake.stop()));
  await signIn.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
