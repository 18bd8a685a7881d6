// The signed-in frame in the real window against the identity-provider and
// hub fakes and a signed update: the hub call carrying the signed-in bearer,
// the sidebar pinned and unpinned, dropped files routed and picked, the
// settings tabs with the live language switch, the account deletion request,
// the update prompt and card, installing over an AppImage with a restart,
// and what's new. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import type { ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Gate } from '../../../testing/peers/hub/http.ts';
import { startApp, waitFor } from '../../harness/harness.ts';
import { httpsPeer, installLinkAndFolderHandler, minisignSigner, type Peer, type SignInFakes } from '../../harness/peers.ts';
import { startSignInPeers } from '../../harness/screen.ts';
import { pageOf, withApp } from '../../harness/windowPage.ts';

const LAST_SEEN = 'kelvora.hub.whatsNew.lastSeenVersion';
const PRINTERS = [
  { source: 'local', id: 'local:7a1', name: 'Voron Left', host: '127.0.32.2', port: 7125, addedAt: '2026-12-01T10:00:00.000Z' },
  { source: 'local', id: 'local:7a2', name: 'Prusa Bay', host: '127.0.32.3', port: 7125, addedAt: '2026-12-01T10:00:00.000Z' },
];

// Synthetic drags and drops on the window, as the web view hands them over: types and files.
const dragScript = `
  const [type, names] = arguments;
  const files = names.map((name) => new File(['G1 X1'], name));
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files, dropEffect: 'none' } });
  window.dispatchEvent(event);
  return null;`;

describe('the signed-in frame', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-layout-'));
  const opened = join(scratch, 'opened.txt');
  const signer = minisignSigner();
  // The package's second half waits behind `gate` while it is closed.
  const update: { manifest: object | null; package: Buffer; gate: Gate } = { manifest: null, package: Buffer.alloc(0), gate: new Gate() };
  let peers: SignInFakes;
  let updates: Peer;
  let env: Record<string, string>;

  const offer = (version: string, body: string) => {
    update.manifest = {
      version,
      notes: body,
      pub_date: '2026-12-24T10:00:00Z',
      platforms: { 'linux-x86_64': { url: `${updates.origin}/KelvoraHub.AppImage`, signature: signer.sign(update.package) } },
    };
  };

  before(async () => {
    peers = await startSignInPeers(scratch);
    const tls = { caFile: join(scratch, 'ca.pem'), key: join(scratch, 'server.key'), cert: join(scratch, 'server.pem') };
    updates = await httpsPeer(tls, (request, response: ServerResponse) => {
      if (request.url === '/KelvoraHub/stable/latest.json') {
        if (update.manifest === null) response.writeHead(204).end();
        else response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(update.manifest));
      } else if (request.url === '/KelvoraHub.AppImage') {
        const half = Math.floor(update.package.length / 2);
        response.writeHead(200, { 'Content-Length': update.package.length });
        response.write(update.package.subarray(0, half));
        void update.gate.pass().then(() => response.end(update.package.subarray(half)));
      } else {
        response.writeHead(404).end();
      }
    });
    env = {
      ...peers.env,
      KELVORA_TEST_HOSTS: `${peers.env.KELVORA_TEST_HOSTS};updates=${updates.origin}`,
      KELVORA_E2E_UPDATER_PUBKEY: signer.publicKey,
    };
  });

  after(async () => {
    await updates?.close();
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("update prompt, sign-in, bearer, sidebar, drops, settings, deletion, update card and what's new", async () => {
    update.package = Buffer.alloc(200 * 1024, 0x41);
    offer('1.0.300', 'Faster printers\nCalmer fans');
    await withApp({ env, prepareHome: (home) => installLinkAndFolderHandler(home, opened) }, async (app) => {
      const page = pageOf(app);
      const go = (path: string) => app.run(`location.hash = '#${path}'; return null;`);
      const store = (key: string, value: string | null) =>
        app.run(value === null ? 'localStorage.removeItem(arguments[0]); return null;' : 'localStorage.setItem(arguments[0], arguments[1]); return null;', key, value);
      const read = (key: string) => app.run<string | null>('return localStorage.getItem(arguments[0]);', key);
      const drag = (type: string, names: string[] = []) => app.run(dragScript, type, names);

      // The quiet start-up check offers 1.0.300: focus on Later, the notes; installing outside an AppImage fails.
      await page.shows('Доступна версия 1.0.300 (у вас 1.0.245).');
      await waitFor('focus on Later', async () => ((await app.run<string>('return document.activeElement?.textContent ?? "";')) === 'Позже' ? true : undefined));
      await page.shows('Calmer fans');
      await page.screenshot('update-prompt');
      await page.press('Обновить сейчас');
      await page.shows('Не удалось обновить. Попробуйте позже.');
      assert.equal(await app.run('return [...document.querySelectorAll("[data-update-prompt] button")].every((b) => !b.disabled);'), true);
      await page.screenshot('update-failed');
      await app.run('document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })); return null;');
      await page.gone('Доступна версия 1.0.300');
      update.manifest = null;

      // A sign-in by hand: what's new stays silent and stores the running version at once.
      await page.type('input[name=username]', 'ann');
      await page.type('input[name=password]', 'pw-ann-Secret1');
      await page.press('Войти');
      await waitFor('the layout', async () => ((await app.run<boolean>('return !!document.getElementById("main-content");')) ? true : undefined), 15_000);
      await waitFor('the seen version', async () => ((await read(LAST_SEEN)) === '1.0.245' ? true : undefined));

      // A hub call from the page carries the signed-in bearer.
      await go('/settings?tab=account');
      const call = await waitFor('the deletion request read', () =>
        peers.hub.log.find((entry) => entry.path === '/api/user/deletion-request' && entry.method === 'GET' && entry.status !== undefined),
      );
      const bearer = String(call.headers.authorization ?? '');
      assert.match(bearer, /^Bearer ./);
      assert.ok(peers.idp.isAccessToken(bearer.slice(7)), 'the bearer is the token the provider issued at sign-in');
      assert.equal(call.status, 200);

      // Two printers; the sidebar pinned lists the open printer's tabs, unpinned it folds away.
      await store('kelvora:local-printers', JSON.stringify(PRINTERS));
      await app.reload('location.hash = "#/printer/local:7a2/console";');
      await page.shows('Prusa Bay');
      await waitFor('the printer tabs', async () => ((await app.run<number>('return document.querySelectorAll("[data-printer-tab]").length;')) > 0 ? true : undefined));
      assert.deepEqual(await app.run('return [...document.querySelectorAll("[data-sidebar-row][data-active=true]")].map((e) => e.dataset.sidebarRow);'), ['printer:local:7a2']);
      assert.equal(await app.run('return document.querySelector("[data-printer-tab][data-active=true]").dataset.printerTab;'), 'console');
      await page.screenshot('layout-tabs');
      await go('/');
      await page.shows('Voron Left');
      await page.screenshot('layout-pinned');
      await app.press(`[data-pin]`);
      await waitFor('the folded sidebar', async () =>
        (await app.run<number>('return document.querySelector("[data-sidebar-panel]").getBoundingClientRect().width;')) < 80 ? true : undefined,
      );
      await page.screenshot('layout-collapsed');
      assert.equal(await read('sidebar_pinned'), 'false');
      await store('sidebar_pinned', 'true');
      await app.reload();
      await page.shows('Voron Left');

      // Dropped files: the overlay while dragging; off a printer page the picker; Cancel clears.
      await go('/settings');
      await page.shows('Настройки');
      await drag('dragenter', []);
      await waitFor('the overlay', async () => ((await app.run<boolean>('return !!document.querySelector("[data-drop-overlay]");')) ? true : undefined));
      await page.shows('Отпустите — файл уйдёт в загрузку');
      await page.screenshot('drop-overlay');
      await drag('drop', ['cube.gcode', 'notes.txt']);
      await page.shows('На какой принтер загрузить?');
      await page.shows('cube.gcode');
      assert.ok(!(await page.bodyText()).includes('notes.txt'));
      await page.screenshot('drop-picker');
      await page.press('Отмена');
      await page.gone('На какой принтер загрузить?');
      // On a printer page they go to its Files tab; they wait there until a page takes them,
      // so the next page off a printer asks again, and a choice leads to that printer's Files tab.
      await go('/printer/local:7a2/console');
      await drag('drop', ['plate.g']);
      await waitFor('the files tab of the open printer', async () => ((await page.hash()) === '#/printer/local:7a2/files' ? true : undefined));
      await go('/settings');
      await page.shows('На какой принтер загрузить?');
      await page.shows('plate.g');
      await app.press(`[data-pick-printer='local:7a1']`);
      // The page's own printer paths carry the id URL-encoded.
      await waitFor('the printer files tab', async () => ((await page.hash()) === '#/printer/local%3A7a1/files' ? true : undefined));
      await waitFor('its sidebar row marked', async () =>
        (await app.run<string>('return document.querySelector("[data-sidebar-row][data-active=true]")?.dataset.sidebarRow ?? "";')) === 'printer:local:7a1' ? true : undefined,
      );
      await go('/settings');
      await page.press('Отмена');
      await page.gone('На какой принтер загрузить?');

      // Settings: tabs through the URL without new history entries, the language switched live.
      await go('/settings');
      await page.shows('Выберите язык интерфейса');
      await page.screenshot('settings-general');
      const depth = await app.run<number>('return history.length;');
      await page.press('Английский');
      await page.shows('Choose the interface language');
      assert.equal(await read('kelvorahub_language'), 'en');
      assert.equal(await app.run('return document.documentElement.lang;'), 'en');
      await app.press(`[role=switch][aria-label='Print error']`);
      await waitFor('the stored preferences', async () => ((await read('kelvorahub_notifications')) === '{"complete":true,"error":false,"cancelled":true}' ? true : undefined));
      await page.press('Disabled');
      assert.equal(await read('kelvora.workshop.calm'), 'calm');
      await page.screenshot('settings-general-en');
      await app.run(`const t = [...document.querySelectorAll("[role=tab]")].find((b) => b.textContent === "Account");
        t.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
        t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
        t.click();
        return null;`);
      await waitFor('the account tab in the URL', async () => ((await page.hash()) === '#/settings?tab=account' ? true : undefined));
      assert.equal(await app.run<number>('return history.length;'), depth);
      assert.equal(await read('kelvorahub_settings_tab'), 'account');
      await page.shows('ann@example.com');
      await page.screenshot('settings-account');

      // The deletion request: the form, the confirmation, the status line after a reload.
      await page.press('Delete account');
      await page.shows('Delete your account?');
      await app.run(
        `const area = document.querySelector('[data-deletion-dialog] textarea');
         Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Moving on');
         area.dispatchEvent(new Event('input', { bubbles: true }));
         return null;`,
      );
      await page.screenshot('deletion-form');
      await app.run('[...document.querySelectorAll("[data-deletion-dialog] button")].find((b) => b.textContent.includes("Delete account")).click(); return null;');
      await page.shows('Request received');
      await page.screenshot('deletion-confirmed');
      assert.equal(peers.hub.account.request?.reason, 'Moving on');
      assert.equal(peers.hub.account.request?.status, 'pending');
      await app.reload();
      await page.shows('Deletion request received. We will delete the account and data within 30 days. Filed');

      // Security and about: the desktop's handler gets the site links and the logs folder.
      await go('/settings?tab=security');
      await page.shows('Sign-in and security');
      await page.screenshot('settings-security');
      await page.press('Open account');
      await go('/settings?tab=about');
      await page.shows('v1.0.245');
      await page.shows('PC Name:');
      await page.screenshot('settings-about');
      for (const label of ['Open logs', 'Support', 'Terms of Use', 'Privacy Policy']) await page.press(label);
      const lines = await waitFor('the desktop handler', () => {
        const lines = existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : [];
        return lines.length >= 5 ? lines : undefined;
      });
      assert.deepEqual(lines.filter((line) => line.startsWith('https://')).sort(), [
        'https://kelvora.tech/#contact',
        'https://kelvora.tech/account',
        'https://kelvora.tech/privacy',
        'https://kelvora.tech/terms',
      ]);
      assert.ok(
        lines.some((line) => line.includes('/logs') || line.startsWith('/') || line.startsWith('file://')),
        lines.join('\n'),
      );

      // The update card: nothing new, then an update; its download holds for a picture, then fails here.
      update.manifest = null;
      await page.press('Check for updates');
      await page.shows('You have the latest version');
      offer('1.0.300', 'Faster printers');
      await page.press('Check for updates');
      await page.shows('Update available');
      await page.screenshot('settings-about-available');
      update.gate.close();
      await page.press('Download and install');
      await page.shows('Downloading… 50%');
      await page.screenshot('settings-about-installing');
      update.gate.open();
      await page.shows('Update error: updates are installed only over an AppImage, and this program does not run as one', 20_000);
      await page.shows('Retry');

      // What's new: cleared, a restored session shows the notes once the layout stood 1.5 s;
      // with the update prompt open they wait until it is closed.
      update.manifest = null;
      await store(LAST_SEEN, null);
      await app.reload('location.hash = "#/";');
      // The page notes when the layout and the notes appear, on its own clock;
      // a layout already standing when the watch starts cannot be timed.
      await app.run(`
        const seen = (window.__appeared = { layout: document.getElementById('main-content') ? null : undefined });
        new MutationObserver(() => {
          if (seen.layout === undefined && document.getElementById('main-content')) seen.layout = performance.now();
          if (seen.notes === undefined && document.body.textContent.includes('Reach your printers from anywhere')) seen.notes = performance.now();
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      await page.shows('Reach your printers from anywhere');
      const appeared = await app.run<{ layout: number | null; notes: number }>('return window.__appeared;');
      if (appeared.layout !== null) assert.ok(appeared.notes - appeared.layout >= 1200, `the notes came ${appeared.notes - appeared.layout} ms after the layout`);
      await page.screenshot('whats-new');
      await page.press('Got it');
      assert.equal(await read(LAST_SEEN), '1.0.245');
      offer('1.0.300', 'Faster printers');
      await store(LAST_SEEN, null);
      await app.reload('location.hash = "#/";');
      await page.shows('Version 1.0.300 is available (you have 1.0.245).');
      await waitFor('the layout', async () => ((await app.run<boolean>('return !!document.getElementById("main-content");')) ? true : undefined), 15_000);
      // The page's settle timer starts with the layout. A page timer of the same 1.5 s started
      // after the layout has stood for two frames runs after it however slow the page is, and
      // the two frames after that show what the settle timer did.
      await app.run(
        `const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         await frames();
         await new Promise((r) => setTimeout(r, 1500));
         await frames();
         return null;`,
      );
      assert.ok(!(await page.bodyText()).includes('Reach your printers from anywhere'), 'the notes wait behind the update prompt');
      await page.press('Later');
      await page.shows('Reach your printers from anywhere');
      await page.press('Got it');
      assert.equal(await read(LAST_SEEN), '1.0.245');
    });
  });

  test('without a desktop handler the help links and the logs folder leave a note', async () => {
    update.manifest = null;
    await withApp({ env }, async (app) => {
      const page = pageOf(app);
      await page.shows('Нет аккаунта? Создать');
      await page.type('input[name=username]', 'ann');
      await page.type('input[name=password]', 'pw-ann-Secret1');
      await page.press('Войти');
      await waitFor('the layout', async () => ((await app.run<boolean>('return !!document.getElementById("main-content");')) ? true : undefined), 15_000);
      await app.run(`location.hash = '#/settings?tab=about'; return null;`);
      await page.shows('Помощь');
      await page.press('Условия использования');
      await page.shows('Не удалось открыть браузер.');
      await page.press('Открыть логи');
      await page.shows('Не удалось открыть папку логов.');
      assert.ok(!(await page.bodyText()).includes('Не удалось открыть браузер.'), 'each press clears the last note');
    });
  });

  // The running process re-executes itself after the installation; it, and the
  // WebDriver session it leaves, are found by the image path in their environment.
  function processesRunning(image: string): number[] {
    const marker = `APPIMAGE=${image}\0`;
    return readdirSync('/proc')
      .filter((name) => /^\d+$/.test(name))
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker);
        } catch {
          return false;
        }
      })
      .map(Number);
  }

  test('installing over an AppImage replaces it byte for byte and starts again', async () => {
    const image = join(scratch, 'KelvoraHub.AppImage');
    writeFileSync(image, '#!/bin/sh\n', { mode: 0o755 });
    update.package = Buffer.from(Array.from({ length: 300 * 1024 }, (_, i) => (i * 7) % 251));
    update.gate.close();
    offer('1.0.300', '');
    const started = await startApp({ env: { ...env, APPIMAGE: image } });
    try {
      const page = pageOf(started);
      await page.shows('Доступна версия 1.0.300 (у вас 1.0.245).');
      assert.ok(!(await page.bodyText()).includes('Что нового'), 'no notes section without notes');
      await page.press('Обновить сейчас');
      await page.shows('Загрузка… 50%');
      assert.equal(await started.run('return [...document.querySelectorAll("[data-update-prompt] button")].every((b) => b.disabled);'), true);
      await started.run('document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })); return null;');
      await page.shows('Загрузка…');
      await page.screenshot('update-installing');
      update.gate.open();
      await waitFor('the replaced image', () => (readFileSync(image).equals(update.package) ? true : undefined), 20_000);
      await waitFor('a second start', () => ((started.output().match(/KelvoraHub starting up\.\.\./g) ?? []).length >= 2 ? true : undefined), 20_000);
    } finally {
      for (const pid of processesRunning(image)) process.kill(pid, 'SIGTERM');
      await started.close();
    }
  });
});
