// Driving the printer page in the real window: storing printer records and
// opening a path, waiting for test ids, clicking, typing and screenshots.
import type { FakePrinter } from '../../testing/peers/moonraker/printer.ts';
import { screenshot, shortestLimitMs, startApp, unlockKeyring, waitFor, type App } from './harness.ts';
import { call } from './page.ts';
import { press, setValue, shownText } from './screen.ts';

/** A local printer record on `host`, its id derived from the last number of the address. */
export const localRecord = (host: string, name: string, extra: Record<string, unknown> = {}) => ({
  source: 'local',
  id: `local:${host.split('.').pop()!.padStart(8, '0')}-2b3d-4c5e-8f90-1a2b3c4d5e6f`,
  name,
  host,
  port: null,
  addedAt: '2026-01-01T10:00:00.000Z',
  catalogModelKey: null,
  ...extra,
});

export function printerWindow(app: App) {
  // Stores the printers and reloads at `path`, this version's notes counted as
  // read. `keep` leaves the other stored keys in place. The first page may
  // still be routing to the sign-in page while the reload is under way, so it
  // is repeated until the new page starts at `path`.
  async function boot(printers: unknown[], path: string, storage: Record<string, string> = {}, { keep = false } = {}): Promise<void> {
    const version = await app.run<string>(`${call} return (await call('plugin:app|version', {})).json;`);
    for (let attempt = 0; attempt < 4; attempt += 1) {
      await app.reload(
        `if (!args[3]) localStorage.clear();
         localStorage.setItem('kelvora:local-printers', args[0]);
         for (const [key, value] of Object.entries(args[2])) localStorage.setItem(key, value);
         localStorage.setItem('kelvora.hub.whatsNew.lastSeenVersion', args[4]);
         history.replaceState(null, '', '#' + args[1]);`,
        JSON.stringify(printers),
        path,
        storage,
        keep,
        version,
      );
      if ((await app.client.executeScript('return location.hash', [])) === `#${path}`) return;
    }
  }

  /** Waits until the test id is in the page and answers its text. */
  const shown = (testId: string, timeoutMs?: number) => shownText(app, testId, timeoutMs);

  const text = (testId: string) => app.run<string>(`return document.querySelector('[data-testid="' + args[0] + '"]')?.innerText ?? '';`, testId);

  const type = (css: string, value: string) => setValue(app, css, value);

  const click = (css: string) => app.click(css);

  /** Clicks the enabled element matching `css` whose text is `label`, once there is one. */
  const clickText = (css: string, label: string) => press(app, label, css);

  // Entry animations of the newest elements finish first.
  const shot = (name: string) => screenshot(app, name, 600);

  /** Waits until the page's condition (an expression over `document`) is true; answers its value. */
  const until = <T>(expression: string, what: string, timeoutMs = 20_000) =>
    app.run<T>(
      `const deadline = Date.now() + ${Math.max(timeoutMs, shortestLimitMs)};
       for (;;) {
         const value = (() => ${expression})();
         if (value) return value;
         if (Date.now() > deadline) throw new Error(args[0] + ' not reached: ' + document.body.innerText.slice(0, 2000));
         await new Promise((r) => setTimeout(r, 50));
       }`,
      what,
    );

  return { boot, shown, text, type, click, clickText, screenshot: shot, until };
}

/**
 * Starts the fake printer, runs `prepare` on it, starts the application, stores `printer` and opens
 * its page; `close` ends both.
 */
export async function openPrinterWindow(fake: FakePrinter, printer: { id: string }, prepare: () => void = () => {}) {
  await unlockKeyring();
  await fake.start();
  prepare();
  const app = await startApp();
  const page = printerWindow(app);
  await page.boot([printer], `/printer/${printer.id}`);
  const close = async () => {
    await app.close();
    await fake.stop();
  };
  return { app, page, close };
}

/**
 * Opens the printer's dashboard, with these widgets each at width 6 when given, and waits until
 * its controls are on: the announcement placed, the socket up and Klipper ready.
 */
export async function openDashboard(app: App, page: ReturnType<typeof printerWindow>, fake: FakePrinter, printer: { id: string }, widgetIds?: string[]): Promise<void> {
  if (widgetIds) {
    const layout = { version: 1, tiles: widgetIds.map((widgetId) => ({ widgetId, w: 6, h: 6 })) };
    await app.run(`localStorage.setItem('dashboard-layout:v1:' + args[0], args[1]);`, printer.id, JSON.stringify(layout));
  }
  await page.boot([printer], `/printer/${printer.id}`, {}, { keep: true });
  await page.shown('dashboard-grid');
  // The fake's announcement comes in late and moves the grid down: clicks wait for it.
  await page.shown('announcement');
  await waitFor('socket', () => (fake.moonraker.socketCount > 0 ? true : undefined), 15_000);
  await waitFor(
    'ready',
    async () =>
      (await app.run<boolean>(
        `return !document.querySelector('[data-testid="klipper-banner"]') && !!document.querySelector('[data-testid="socket-state"][data-connected="true"]');`,
      )) || undefined,
    15_000,
  );
}
