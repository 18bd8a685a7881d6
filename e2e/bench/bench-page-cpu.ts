// The printer page at rest in the real window (a keyring of its own, software
// GL): its dashboard open on a printer of the Moonraker fake on 127.0.61.2
// printing a file a good way through, the window at 1360 × 860 (the default) and at 1920 × 1080 in
// turns. Prints the CPU time of all the application's processes per second at
// each size, beside a bare page of the same WebKitGTK (MiniBrowser at
// about:blank) at the same sizes, measured in turn with the application.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FakePrinter } from '../../testing/peers/moonraker/printer.ts';
import { cpuMs } from './cpuTime.ts';
import { makeGcode, median } from './gcodeBenchText.ts';
import { applicationPids, ownSecretService, processTree, startApp, startBarePage, waitFor } from '../harness/harness.ts';
import { localRecord, openDashboard, printerWindow } from '../harness/printerWindow.ts';

const SIZES = [
  [1360, 860],
  [1920, 1080],
] as const;
const ROUNDS = 3;
const SETTLE_MS = 3_000;
const MEASURE_MS = 10_000;

type Size = (typeof SIZES)[number];
type Client = { setWindowRect(x: null, y: null, width: number, height: number): Promise<unknown> };
type Runner = <T>(body: string, ...args: number[]) => Promise<T>;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The viewport brought to `size`, then the CPU time per second of `pids()` once it settled. */
async function atRest(client: Client, run: Runner, pids: () => number[], [width, height]: Size): Promise<number> {
  await client.setWindowRect(null, null, width, height);
  // A window with a frame of its own grows by what its frame takes.
  const [innerWidth, innerHeight] = await run<[number, number]>('return [innerWidth, innerHeight];');
  if (innerWidth !== width || innerHeight !== height) await client.setWindowRect(null, null, 2 * width - innerWidth, 2 * height - innerHeight);
  await waitFor(`the page at ${width} × ${height}`, async () =>
    (await run<boolean>('return innerWidth === args[0] && innerHeight === args[1];', width, height)) ? true : undefined,
  );
  await sleep(SETTLE_MS);
  const before = cpuMs(pids());
  await sleep(MEASURE_MS);
  return ((cpuMs(pids()) - before) / MEASURE_MS) * 1000;
}

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-page-cpu-'));
const secrets = await ownSecretService(scratch);
const env = { DBUS_SESSION_BUS_ADDRESS: secrets.address };
const fake = new FakePrinter({ host: '127.0.61.2', mode: 'open' });
const printer = localRecord('127.0.61.2', 'Bench', { port: 7125 });
await fake.start();
const klipper = fake.moonraker.klipper;
const file = makeGcode(400_000);
klipper.putFile('gcodes', 'bracket.gcode', file);
klipper.set('print_stats', { state: 'standby' });
klipper.startPrint('bracket.gcode');
klipper.tick(1800, Math.floor(file.length * 0.6));
const app = await startApp({ env });
const bare = await startBarePage(env);
try {
  const page = printerWindow(app);
  await page.boot([printer], `/printer/${printer.id}`);
  await openDashboard(app, page, fake, printer);
  const figures = new Map(SIZES.map((size) => [size, { app: [] as number[], bare: [] as number[] }]));
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const size of SIZES) {
      figures.get(size)!.app.push(await atRest(app.client, app.run, () => applicationPids(app.home).flatMap(processTree), size));
      figures.get(size)!.bare.push(await atRest(bare.client, bare.run, () => processTree(bare.pid), size));
    }
  }
  for (const [[width, height], { app: inApp, bare: inBare }] of figures) {
    const [subject, reference] = [median(inApp), median(inBare)];
    console.log(
      `printer page at rest, printing, ${width} × ${height}: ${subject.toFixed(0)} ms CPU per second (all processes); ` +
        `reference a bare page at about:blank of that size ${reference.toFixed(0)} ms per second; ratio ${(subject / Math.max(reference, 1)).toFixed(2)} ` +
        `(median of ${ROUNDS} interleaved rounds of ${MEASURE_MS / 1000} s)`,
    );
  }
} finally {
  await bare.close();
  await app.close();
  await fake.stop();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
