// The memory of the whole application (UI, web and network processes) in the
// real window (a keyring of its own), signed in with 20 printers live from
// Moonraker fakes on 127.0.72.x, a third of them printing with a bed
// miniature: in the dashboard's list view, then in the workshop; then the
// same list in a window without WebGL (progress badges in place of the
// miniatures), so that the miniatures' share shows on its own. The
// references are a bare page of the same WebKitGTK (MiniBrowser) with the
// application's viewport, sampled at about:blank, then composing six glass
// panels with backdrop blur over a WebGL2 canvas (the list's reference), then
// the same over a plain three.js scene (the workshop's); the application and
// the bare page run alone in turns, so no library page is shared between
// them. Prints PSS and RSS of each with their ratio, the live WebGL contexts
// of the page, the web process after each step from the login page to the
// 20-printer list with its malloc heap (where Mesa's software GL keeps its
// buffers and compiled shaders), and the login page's web process beside the same
// interface bundle served over loopback to a bare page, which shows its login
// page too (loaded, then reloaded, as the application's page is). PSS shares
// the library pages with every other WebKit process on the machine, so it
// falls while others run; so does USS, whose library pages are private only
// while no other process maps them. The anonymous memory beside them (heaps,
// GL buffers, JavaScript) belongs to the process alone whatever else runs.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { benchPrinters, signedIn, type Page } from '../harness/fleetPage.ts';
import { makeGcode, median } from './gcodeBenchText.ts';
import { compositedPage, threeScenePage } from './referencePages.ts';
import { applicationPids, commandOf, ownSecretService, processTree, startBarePage, waitFor } from '../harness/harness.ts';
import { startSignInFakes } from '../harness/peers.ts';

const PRINTERS = 20;
const PRINTING = Math.ceil(PRINTERS / 3);
const TURNS = 3;
// The page settles (first polls, miniatures, collections) before it is sampled.
const SETTLE_MS = 8_000;
const SAMPLES = 5;

type Memory = { pss: number; rss: number; uss: number; anon: number; heap: number };

/** The KiB of `field` in a block of smaps lines (0 when absent). */
const kib = (smaps: string, field: string) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(smaps)?.[1] ?? 0);
const privateKib = (smaps: string) => kib(smaps, 'Private_Clean') + kib(smaps, 'Private_Dirty');

/** The private KiB of the `[heap]` mapping of `pid`: what malloc's main arena holds (Mesa's software GL among it). */
function mallocHeap(pid: number): number {
  const mappings = readFileSync(`/proc/${pid}/smaps`, 'utf8').split(/^(?=[0-9a-f]+-[0-9a-f]+ )/m);
  return privateKib(mappings.find((mapping) => /^\S+ \S+ \S+ \S+ \S+\s+\[heap\]$/m.test(mapping)) ?? '');
}

/** PSS, RSS, USS, anonymous memory and malloc heap in KiB summed over `pids`. */
function memoryOf(pids: number[]): Memory {
  const sum = { pss: 0, rss: 0, uss: 0, anon: 0, heap: 0 };
  for (const pid of pids) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    sum.pss += kib(rollup, 'Pss');
    sum.rss += kib(rollup, 'Rss');
    sum.uss += privateKib(rollup);
    sum.anon += kib(rollup, 'Anonymous');
    sum.heap += mallocHeap(pid);
  }
  return sum;
}

const middle = (figures: Memory[]): Memory => ({
  pss: median(figures.map((m) => m.pss)),
  rss: median(figures.map((m) => m.rss)),
  uss: median(figures.map((m) => m.uss)),
  anon: median(figures.map((m) => m.anon)),
  heap: median(figures.map((m) => m.heap)),
});

/** The processes below `root` (`root` included or not) and the web process among them, sampled a few times once the page had time to settle. */
async function sample(root: number, withRoot = true): Promise<{ all: Memory; web: Memory }> {
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const all: Memory[] = [];
  const web: Memory[] = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    const pids = processTree(root).slice(withRoot ? 0 : 1);
    all.push(memoryOf(pids));
    web.push(memoryOf(pids.filter((pid) => commandOf(pid).endsWith('WebKitWebProcess'))));
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return { all: middle(all), web: middle(web) };
}

// Records every WebGL context made from now on (weakly, so none is kept alive);
// the live ones are those still reachable and not lost.
const countContexts = `
  window.__contexts = [];
  for (const kind of [HTMLCanvasElement, OffscreenCanvas]) {
    const make = kind.prototype.getContext;
    kind.prototype.getContext = function (type, ...rest) {
      const context = make.call(this, type, ...rest);
      if (context && /webgl/.test(type)) window.__contexts.push(new WeakRef(context));
      return context;
    };
  }
  return null;`;
const liveContexts = 'return window.__contexts.filter((ref) => { const gl = ref.deref(); return gl && !gl.isContextLost(); }).length;';

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-memory-'));
const secrets = await ownSecretService(scratch);
const signIn = await startSignInFakes(scratch);
const gcode = makeGcode(2_000_000);
const { printers, stored } = benchPrinters(72, 10, PRINTERS);
printers.slice(0, PRINTING).forEach((fake, i) => {
  const klipper = fake.moonraker.klipper;
  klipper.putFile('gcodes', `part-${i}.gcode`, gcode);
  klipper.set('print_stats', { state: 'printing', filename: `part-${i}.gcode`, print_duration: 600 });
  klipper.set('display_status', { progress: 0.2 + i / 20, message: null });
});
await Promise.all(printers.map((fake) => fake.start()));

// The interface bundle the application carries, for a bare page to load.
const bundle = resolve(import.meta.dirname, '../../ui/dist');
const contentTypes: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };
const bundleServer = createServer((request, response) => {
  const path = join(bundle, decodeURIComponent(new URL(request.url ?? '/', 'http://host').pathname));
  const file = path === bundle || path.endsWith('/') ? join(path, 'index.html') : path;
  if (!file.startsWith(bundle) || !existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise<void>((done) => bundleServer.listen(0, '127.0.0.1', done));
const bundleUrl = `http://127.0.0.1:${(bundleServer.address() as AddressInfo).port}/`;

const steps = ['login page', 'dashboard empty', `${PRINTERS} printers list`] as const;
const figures = {
  bundle: [] as Memory[],
  bare: [] as Memory[],
  composited: [] as Memory[],
  three: [] as Memory[],
  list: [] as Memory[],
  workshop: [] as Memory[],
  plainList: [] as Memory[],
  plainListWeb: [] as Memory[],
};
const threeScene = await threeScenePage();
const web: Record<(typeof steps)[number], Memory[]> = { 'login page': [], 'dashboard empty': [], [`${PRINTERS} printers list`]: [] };
const contexts = { list: [] as number[], workshop: [] as number[] };
const viewports: [number, number][] = [];
const bareViewports: [number, number][] = [];

// The whole list shown: every tile, the printing ones with their drawn miniature.
async function listShown(page: Page): Promise<void> {
  await waitFor(`${PRINTERS} tiles, ${PRINTING} miniatures ready`, async () => {
    const [tiles, ready] = await page.run<[number, number]>(
      'return [document.querySelectorAll("[data-testid=printer-tile]").length, document.querySelectorAll("[data-testid=bed-miniature][data-status=ready]").length];',
    );
    return tiles === PRINTERS && ready === PRINTING ? true : undefined;
  });
}

async function workshopShown(page: Page): Promise<void> {
  await page.testId('workshop-home', 30_000);
  await waitFor('the camera at rest', async () =>
    (await page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset.flying ?? null;')) === 'false' ? true : undefined,
  );
}

try {
  for (let turn = 0; turn < TURNS; turn += 1) {
    let home = '';
    let viewport: [number, number] = [0, 0];
    const app = () => sample(applicationPids(home)[0]!);
    await signedIn(
      {
        env: { ...signIn.env, DBUS_SESSION_BUS_ADDRESS: secrets.address },
        storage: { 'kelvora.workshop.view': 'list' },
        onStart: (started) => (home = started.home),
        atLogin: async (page) => {
          viewport = await page.run<[number, number]>('return [innerWidth, innerHeight];');
          viewports.push(viewport);
          web['login page'].push((await app()).web);
        },
      },
      async (page) => {
        await page.shows('Принтеры не найдены', 30_000);
        web['dashboard empty'].push((await app()).web);

        // The printers are read when the page starts: it starts again on another
        // page, counts the WebGL contexts, then comes back to the dashboard.
        await page.reload('localStorage.setItem("kelvora:local-printers", args[0]); location.hash = "#/settings";', JSON.stringify(stored));
        await page.run(countContexts);
        await page.run('location.hash = "#/dashboard"; return null;');
        await listShown(page);
        const list = await app();
        figures.list.push(list.all);
        web[`${PRINTERS} printers list`].push(list.web);
        contexts.list.push(await page.run<number>(liveContexts));

        await page.click('[data-testid=view-toggle] [role=radio][aria-checked=false]');
        await workshopShown(page);
        figures.workshop.push((await app()).all);
        contexts.workshop.push(await page.run<number>(liveContexts));
      },
    );

    // The same list in a window without WebGL: the same tiles, the printing
    // ones with their progress badge and no miniature. What the list above
    // holds beyond this is the miniatures' share.
    let plainHome = '';
    await signedIn(
      {
        env: { ...signIn.env, DBUS_SESSION_BUS_ADDRESS: secrets.address },
        storage: { 'kelvora.workshop.view': 'list', 'kelvora:local-printers': JSON.stringify(stored) },
        webgl: false,
        onStart: (started) => (plainHome = started.home),
      },
      async (page) => {
        await waitFor(`${PRINTERS} tiles, ${PRINTING} progress badges`, async () => {
          const [tiles, badges] = await page.run<[number, number]>(
            'const tiles = [...document.querySelectorAll("[data-testid=printer-tile]")]; return [tiles.length, tiles.filter((tile) => /Печать · \\d+%/.test(tile.innerText)).length];',
          );
          return tiles === PRINTERS && badges === PRINTING ? true : undefined;
        });
        const list = await sample(applicationPids(plainHome)[0]!);
        figures.plainList.push(list.all);
        figures.plainListWeb.push(list.web);
      },
    );

    // The same viewport as the application's, so both paint as many pixels.
    const barePage = async () => {
      const page = await startBarePage({ DBUS_SESSION_BUS_ADDRESS: secrets.address });
      const [width, height] = await page.run<[number, number]>('return [innerWidth, innerHeight];');
      const outer = await page.client.getWindowRect();
      await page.client.setWindowRect(null, null, outer.width + viewport[0] - width, outer.height + viewport[1] - height);
      return page;
    };
    const bundlePage = await barePage();
    try {
      // Loaded, then loaded again, as the application's page is before its login page is sampled.
      await bundlePage.client.navigateTo(bundleUrl);
      const atLogin = (what: string) => waitFor(what, async () => ((await bundlePage.run<string>('return document.body.innerText;')).includes('Вход') ? true : undefined));
      await atLogin('the bundle at its login page');
      await bundlePage.client.refresh();
      await atLogin('the bundle at its login page again');
      figures.bundle.push((await sample(bundlePage.pid, false)).web);
    } finally {
      await bundlePage.close();
    }
    const bare = await barePage();
    try {
      bareViewports.push(await bare.run<[number, number]>('return [innerWidth, innerHeight];'));
      figures.bare.push((await sample(bare.pid, false)).all);
      for (const [kind, script] of [
        ['composited', compositedPage],
        ['three', threeScene],
      ] as const) {
        await bare.run(`${script} return null;`, ...viewport, PRINTERS);
        figures[kind].push((await sample(bare.pid, false)).all);
        await bare.run('window.__reference.stop(); return null;');
      }
    } finally {
      await bare.close();
    }
  }

  const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;
  const bare = middle(figures.bare);
  const size = ([width, height]: [number, number]) => `${width}×${height}`;
  console.log(`viewports: application ${viewports.map(size).join(', ')}; bare page ${bareViewports.map(size).join(', ')}`);
  console.log(
    `bare WebKitGTK page (MiniBrowser at about:blank, its web and network processes): PSS ${mib(bare.pss)}, RSS ${mib(bare.rss)}, USS ${mib(bare.uss)}, anonymous ${mib(bare.anon)}`,
  );
  const references = { list: ['composited', 'glass panels over a WebGL2 canvas'], workshop: ['three', 'glass panels over a three.js scene'] } as const;
  for (const view of ['list', 'workshop'] as const) {
    const { pss, rss, uss, anon } = middle(figures[view]);
    const [kind, name] = references[view];
    const reference = middle(figures[kind]);
    console.log(`bare page with ${name}: PSS ${mib(reference.pss)}, RSS ${mib(reference.rss)}, USS ${mib(reference.uss)}, anonymous ${mib(reference.anon)}`);
    console.log(
      `application, ${PRINTERS} printers (${PRINTING} printing), ${view} view: PSS ${mib(pss)}, RSS ${mib(rss)}, USS ${mib(uss)}, anonymous ${mib(anon)}, live WebGL contexts ${median(contexts[view])}; ` +
        `reference the bare page with ${name}: ratio PSS ${(pss / reference.pss).toFixed(2)}, USS ${(uss / reference.uss).toFixed(2)}, anonymous ${(anon / reference.anon).toFixed(2)}; ` +
        `reference the bare page at about:blank: ratio PSS ${(pss / bare.pss).toFixed(2)}, RSS ${(rss / bare.rss).toFixed(2)}, USS ${(uss / bare.uss).toFixed(2)} ` +
        `(median of ${TURNS} turns in turn with the references)`,
    );
  }
  const withGl = middle(figures.list);
  const withGlWeb = middle(web[`${PRINTERS} printers list`]);
  const plain = middle(figures.plainList);
  const plainWeb = middle(figures.plainListWeb);
  const more = (a: number, b: number) => `${a >= b ? '+' : '−'}${mib(Math.abs(a - b))}`;
  console.log(
    `application, ${PRINTERS} printers list in a window without WebGL (the same tiles, progress badges, no miniature): PSS ${mib(plain.pss)}, USS ${mib(plain.uss)}, anonymous ${mib(plain.anon)}; ` +
      `the ${PRINTING} miniatures' share (the list with WebGL less this): PSS ${more(withGl.pss, plain.pss)}, USS ${more(withGl.uss, plain.uss)}, anonymous ${more(withGl.anon, plain.anon)}; ` +
      `web process malloc heap ${mib(withGlWeb.heap)} against ${mib(plainWeb.heap)} (median of ${TURNS} turns)`,
  );
  const login = middle(web['login page']);
  const bundled = middle(figures.bundle);
  console.log(
    `login page, web process: USS ${mib(login.uss)}, PSS ${mib(login.pss)}, anonymous ${mib(login.anon)}; reference the same interface bundle in a bare page (MiniBrowser, served over loopback, loaded and reloaded like the application's page, at its login page): ` +
      `USS ${mib(bundled.uss)}, PSS ${mib(bundled.pss)}, anonymous ${mib(bundled.anon)}; ratio USS ${(login.uss / bundled.uss).toFixed(2)}, PSS ${(login.pss / bundled.pss).toFixed(2)}, anonymous ${(login.anon / bundled.anon).toFixed(2)} (median of ${TURNS} turns)`,
  );
  const base = login.pss;
  console.log(
    `web process by step: ${steps
      .map((step) => {
        const { pss, rss, uss, heap } = middle(web[step]);
        return `${step} PSS ${mib(pss)} (+${mib(pss - base)}), RSS ${mib(rss)}, USS ${mib(uss)}, malloc heap ${mib(heap)}`;
      })
      .join('; ')} (median of ${TURNS} turns)`,
  );
} finally {
  await Promise.all(printers.map((fake) => fake.stop()));
  await signIn.close();
  bundleServer.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
