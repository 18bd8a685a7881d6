// The interface shell in the real window: where it boots with and without
// local printers, the language rule across reloads, a clean boot, and a
// screenshot of each screen in e2e/artifacts/ for a look at the layout.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { consoleErrors, screenshot, shortestLimitMs, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';

const printer = {
  source: 'local',
  id: 'local:5f0c8e1a-2b3d-4c5e-8f90-1a2b3c4d5e6f',
  name: 'Voron 2.4',
  host: '127.0.0.9',
  port: 7125,
  addedAt: '2025-03-01T10:00:00.000Z',
  catalogModelKey: null,
};
// The printer page's first screens: no printer listens on this address.
const PRINTER_ENTRY = /Подключаемся к принтеру|API принтера недоступен/;
const localPrinters = (rows: unknown[]) => ({ 'kelvora:local-printers': JSON.stringify(rows) });

interface Screen {
  path: string;
  title: string | null;
  lang: string;
  alert: boolean;
}

describe('interface shell', () => {
  let app: App;

  // Replaces local storage and reloads at `path`, so the page boots from scratch. The address
  // changes without an event, so the running page does not route before it is reloaded.
  async function boot(path: string, storage: Record<string, string> = {}): Promise<Screen> {
    await app.reload(
      `localStorage.clear();
       for (const [key, value] of Object.entries(args[0])) localStorage.setItem(key, value);
       history.replaceState(null, '', '#' + args[1]);`,
      storage,
      path,
    );
    return settled();
  }

  // Waits until the routes have drawn a page (or the error notice) and no loading screen is left.
  async function settled(): Promise<Screen> {
    return app.run<Screen>(`
      const deadline = Date.now() + ${shortestLimitMs};
      for (;;) {
        const title = document.querySelector('#root h1');
        const alert = document.querySelector('#root [role=alert]');
        if ((title || alert) && !document.querySelector('[data-hub-loading]')) {
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return { path: location.hash.slice(1), title: title?.textContent ?? null,
                   lang: document.documentElement.lang, alert: alert !== null };
        }
        if (Date.now() > deadline) throw new Error('no page at ' + location.hash + ': ' + document.body.innerText);
        await new Promise((r) => setTimeout(r, 50));
      }
    `);
  }

  async function navigate(path: string): Promise<Screen> {
    await app.client.executeScript('location.hash = "#" + arguments[0]', [path]);
    return settled();
  }

  const shot = (name: string) => screenshot(app, name, 0);

  const stored = (key: string) => app.client.executeScript('return localStorage.getItem(arguments[0])', [key]);

  before(async () => {
    // The session restore at start reads the token store.
    await unlockKeyring();
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  test('boots without an error while the boot log records', async () => {
    const start = app.output().length;
    await boot('/', { ...localPrinters([printer]), __kelvora_diag_enabled: '1' });
    assert.deepEqual(consoleErrors(app, start), []);
    const lines = await app.client.executeScript('return window.__diag', []);
    assert.ok(Array.isArray(lines) && lines.some((line) => line.endsWith(' HTML loaded, starting JS...')), String(lines));
    assert.deepEqual(
      lines.filter((line: string) => / (ERROR|UNHANDLED): /.test(line)),
      [],
    );
    // The log does catch what escapes the page: an uncaught error and a rejection.
    const caught = await app.run<string[]>(`
      setTimeout(() => { throw new Error('escaped'); });
      Promise.reject(new Error('rejected'));
      const logged = () => window.__diag.filter((line) => / (ERROR|UNHANDLED): /.test(line));
      const deadline = Date.now() + ${shortestLimitMs};
      while (logged().length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return logged();
    `);
    assert.equal(caught.length, 2, String(caught));
    // And the console channel does carry the page's errors to the test.
    await app.run(`console.error('deliberate console error');`);
    await waitFor(
      'the console error at the test',
      () => (consoleErrors(app, start).some((line) => line.includes('deliberate console error')) ? true : undefined),
      undefined,
      () => app.output().slice(start),
    );
    assert.match(caught.join('\n'), /ERROR: .*escaped.*\n.*UNHANDLED: rejected|UNHANDLED: rejected.*\n.*ERROR: .*escaped/);
  });

  test('opens the dashboard without sign-in only while a valid local printer is stored', async () => {
    assert.deepEqual(await boot('/', localPrinters([printer])), {
      path: '/',
      title: 'Dashboard',
      lang: 'ru',
      alert: false,
    });
    await shot('dashboard');
    assert.equal((await boot('/dashboard', localPrinters([printer]))).path, '/dashboard');
    assert.equal((await navigate('/settings')).path, '/login');

    assert.equal((await boot('/')).path, '/login');
    await shot('login');
    // A row that fails the record shape is dropped, and so opens nothing.
    assert.equal((await boot('/', localPrinters([{ ...printer, id: '5f0c8e1a' }]))).path, '/login');
    assert.equal((await boot('/dashboard', { 'kelvora:local-printers': '[{' })).path, '/login');
  });

  test('signed out, the sidebar offers sign-in and a login page the user was sent to leads back', async () => {
    await boot('/', localPrinters([printer]));
    assert.equal(await app.run('return document.querySelector("[data-logout], [data-user-card]") === null'), true);
    await app.click('[data-sign-in]');
    assert.equal((await settled()).path, '/login');
    await app.click('[data-login-home]');
    assert.equal((await settled()).path, '/');
    for (const page of ['/production', '/vpn']) {
      assert.equal((await navigate(page)).path, '/login', page);
      await app.click('[data-login-home]');
      assert.equal((await settled()).path, '/', page);
    }
    await navigate('/vpn');
    await shot('login-way-back');
    // Without a local printer the dashboard needs a session too, so there is no way back to offer.
    assert.equal((await boot('/')).path, '/login');
    assert.equal(await app.run('return document.querySelector("[data-login-home]") === null'), true);
  });

  test("opens a local printer's page and no other printer's", async () => {
    const page = await boot(`/printer/${printer.id}/files`, localPrinters([printer]));
    assert.equal(page.path, `/printer/${printer.id}/files`);
    assert.match(page.title ?? '', PRINTER_ENTRY);
    assert.equal((await navigate(`/printer/${printer.id}0`)).path, '/login');
  });

  test('keeps the language across reloads and sets the document language', async () => {
    const first = await boot('/');
    assert.deepEqual([first.title, first.lang, await stored('kelvorahub_language')], ['Вход', 'ru', 'ru']);

    const english = await boot('/', { kelvorahub_language: 'en' });
    assert.deepEqual([english.title, english.lang], ['Sign in', 'en']);
    await app.reload();
    const again = await settled();
    assert.deepEqual([again.title, again.lang, await stored('kelvorahub_language')], ['Sign in', 'en', 'en']);
    await shot('login-en');

    const russian = await boot('/', { kelvorahub_language: 'ru' });
    assert.deepEqual([russian.title, russian.lang], ['Вход', 'ru']);
  });

  test('replaces the interface with the reload notice when a page chunk fails to load', async () => {
    await boot('/', localPrinters([printer]));
    // The printer page's chunk is not loaded yet; its preload now fails as a lost chunk would.
    await app.client.executeScript(
      `const create = document.createElement.bind(document);
       document.createElement = (name, options) => {
         if (String(name).toLowerCase() === 'link') throw new Error('chunk unavailable');
         return create(name, options);
       };`,
      [],
    );
    const screen = await navigate(`/printer/${printer.id}`);
    assert.equal(screen.alert, true);
    const text = await app.client.executeScript('return document.querySelector("[role=alert]").innerText', []);
    assert.match(text, /Something went wrong/);
    assert.match(text, /chunk unavailable/);
    await shot('error');

    await app.client.executeScript('window.__beforeReload = true; document.querySelector("[role=alert] button").click()', []);
    await waitFor('the reloaded page', async () => ((await app.client.executeScript('return window.__beforeReload === undefined', [])) ? true : undefined));
    const reloaded = await settled();
    assert.equal(reloaded.alert, false);
    assert.match(reloaded.title ?? '', PRINTER_ENTRY);
  });
});
