// Helpers of the fleet end-to-end tests: a page driver over the window and a
// run signed in at the identity-provider fake with prepared local storage.
import { FakePrinter } from '../../testing/peers/moonraker/printer.ts';
import { screenshot, startApp, type App, type ScriptArg } from './harness.ts';
import { call } from './page.ts';
import { gone, pageText, press, setValue, shownText, shows, typeSignIn } from './screen.ts';

export function pageOf(app: App) {
  const run = <T>(body: string, ...args: ScriptArg[]) => app.run<T>(body, ...args);
  return {
    run,
    reload: (setup?: string, ...args: ScriptArg[]) => app.reload(setup, ...args),
    text: () => pageText(app),
    shows: (text: string, timeoutMs?: number) => shows(app, text, timeoutMs),
    gone: (text: string, timeoutMs?: number) => gone(app, text, timeoutMs),
    testId: (id: string, timeoutMs?: number) => shownText(app, id, timeoutMs),
    click: (css: string) => app.press(css),
    press: (label: string, candidates?: string) => press(app, label, candidates),
    type: (css: string, value: string) => setValue(app, css, value),
    tile: (id: string) => run<string>('return document.querySelector(`[data-printer-id="${args[0]}"]`)?.innerText ?? "";', id),
    screenshot: (name: string) => screenshot(app, name),
  };
}
export type Page = ReturnType<typeof pageOf>;

/**
 * `count` open Moonraker fakes on 127.0.<block>.<first>, .<first + 1>, … (not
 * started) and their local records as the page stores them, "Bench 1" onwards.
 */
export function benchPrinters(block: number, first: number, count: number) {
  const printers = Array.from({ length: count }, (_, i) => new FakePrinter({ host: `127.0.${block}.${first + i}`, mode: 'open' }));
  const stored = printers.map((fake, i) => ({
    source: 'local',
    id: `local:00000000-0000-4000-8000-00000000${block}${String(first + i).padStart(2, '0')}`,
    name: `Bench ${i + 1}`,
    host: fake.options.host,
    port: null,
    addedAt: '2026-01-01T10:00:00.000Z',
    catalogModelKey: null,
  }));
  return { printers, stored };
}

export interface SignedInOptions {
  env: Record<string, string>;
  storage: Record<string, string>;
  /** The HOME to start in, kept for a later restart. */
  home?: string;
  /** false starts the window without WebGL. */
  webgl?: boolean;
  onStart?: (app: App) => void;
  /** Runs on the login page with the storage in place, before signing in. */
  atLogin?: (page: Page) => Promise<void>;
  onEnd?: () => void;
}

/** Starts the window, stores `storage`, signs in as ann and runs `body`; the window closes after. */
export async function signedIn(options: SignedInOptions, body: (page: Page) => Promise<void>): Promise<void> {
  const app = await startApp({ env: options.env, home: options.home, webgl: options.webgl });
  options.onStart?.(app);
  const page = pageOf(app);
  try {
    await page.shows('Вход', 20_000);
    // The notes of this version count as read, so no what's-new dialog covers the page.
    const version = await page.run<string>(`${call} return (await call('plugin:app|version', {})).json;`);
    // The printer list is read when the page starts.
    await app.reload(
      `localStorage.clear();
       for (const [key, value] of Object.entries(args[0])) localStorage.setItem(key, value);`,
      { 'kelvora.hub.whatsNew.lastSeenVersion': version, ...options.storage },
    );
    await page.shows('Вход', 20_000);
    await options.atLogin?.(page);
    await typeSignIn(app);
    await page.press('Войти');
    await body(page);
  } catch (error) {
    console.log('BODY:', await page.run('return location.hash + "\\n" + document.body.innerText;').catch(() => ''));
    throw error;
  } finally {
    await app.close();
    options.onEnd?.();
  }
}
