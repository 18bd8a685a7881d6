// Print files in the signed-in window against the identity-provider, hub and
// printer fakes (printer on 127.0.36.5): three files dropped on the dashboard
// go through the printer chooser to the printer's files tab and arrive
// byte-exact; on /production the Files tab lists the company's library, a
// library file becomes an order (a 403 first keeps the form, the placed one
// is slow to answer), a library upload is cancelled, and two files dropped on
// the page open the print dialog one after the other. Screenshots go to
// e2e/artifacts/.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { waitFor } from '../../harness/harness.ts';
import { call, notesRead } from '../../harness/page.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { startSignInPeers } from '../../harness/screen.ts';
import { pageOf, withApp } from '../../harness/windowPage.ts';

const HOST = '127.0.36.5';
const MiB = 1024 * 1024;
const PRINTERS = [{ source: 'local', id: 'local:36a5', name: 'Voron Drop', host: HOST, port: null, addedAt: '2026-12-01T10:00:00.000Z' }];
const DROPPED = [
  ['cube.gcode', 5 * MiB + 3],
  ['plate.g', 1000],
  ['notes.gco', 1],
] as const;
const contentOf = (size: number, seed: number) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * 7 + seed) % 256));
const LIBRARY_SHA = createHash('sha256').update('bracket').digest('hex');

// Dispatches a drag event carrying real files made in the page (name, size, seed).
const dropScript = `
  const [type, specs] = arguments;
  const files = specs.map(([name, size, seed]) => new File([Uint8Array.from({ length: size }, (_, i) => (i * 7 + seed) % 256)], name));
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files, dropEffect: 'none' } });
  window.dispatchEvent(event);
  return null;`;

// Drops G-code text files (name, text) on the window.
const dropTextScript = `
  const [specs] = arguments;
  const files = specs.map(([name, text]) => new File([text], name));
  for (const type of ['dragenter', 'drop']) {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files: type === 'drop' ? files : [], dropEffect: 'none' } });
    window.dispatchEvent(event);
  }
  return null;`;

describe('print files in the signed-in window', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-print-window-'));
  const printer = new FakePrinter({ host: HOST, mode: 'open' });
  let peers: SignInFakes;
  const hub = () => peers.hub;

  before(async () => {
    peers = await startSignInPeers(scratch);
    await printer.start();
  });

  after(async () => {
    await printer.stop();
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('drop to a printer, order from the library, cancel a library upload', async () => {
    await withApp({ env: peers.env }, async (app) => {
      const page = pageOf(app);
      const go = (path: string) => app.run(`location.hash = '#${path}'; return null;`);
      const drag = (type: string, specs: (readonly [string, number, number])[]) => app.run(dropScript, type, specs);
      const present = (css: string) => app.run<boolean>('return !!document.querySelector(arguments[0]);', css);

      await waitFor('the sign-in form', async () => ((await present('input[name=username]')) ? true : undefined), 30_000);
      await page.type('input[name=username]', 'ann');
      await page.type('input[name=password]', 'pw-ann-Secret1');
      await page.press('Войти');
      await waitFor('the layout', async () => ((await present('#main-content')) ? true : undefined), 20_000);
      await app.run(notesRead);
      await app.reload(
        'localStorage.setItem("kelvora:local-printers", args[0]); localStorage.setItem("production.guide.seen.v2", "1"); location.hash = "#/";',
        JSON.stringify(PRINTERS),
      );
      await page.shows('Voron Drop', 30_000);

      // Three files dropped on the dashboard: the chooser lists them; the printer's files tab offers all three.
      const specs = DROPPED.map(([name, size], seed) => [name, size, seed] as const);
      await drag('dragenter', []);
      await drag('drop', specs);
      await page.shows('На какой принтер загрузить?');
      for (const [name] of DROPPED) await page.shows(name);
      await page.screenshot('drop-chooser');
      await app.press(`[data-pick-printer='local:36a5']`);
      await waitFor('the files tab', async () => (decodeURIComponent(await page.hash()) === '#/printer/local:36a5/files' ? true : undefined), 30_000);
      await waitFor('the upload dialog', async () => ((await present('[data-testid="files-upload-list"]')) ? true : undefined), 30_000);
      const listed = await app.run<string>('return document.querySelector("[data-testid=files-upload-list]").innerText;');
      for (const [name] of DROPPED) assert.match(listed, new RegExp(name.replace('.', '\\.')));
      await app.press(`[data-testid=files-upload-submit]`);
      for (const [index, [name, size]] of DROPPED.entries()) {
        const file = await waitFor(`${name} on the printer`, () => printer.moonraker.klipper.files.get(`gcodes/${name}`), 30_000);
        assert.ok(file.content.equals(contentOf(size, index)), `${name} arrived byte-exact`);
      }

      // The library in the production page's Files tab, then a library file ordered: a 403 keeps the form, the next try is placed.
      hub().library.hold(LIBRARY_SHA, 'bracket.gcode', { printer_model_key: 'K1', printer_model_source: 'file', slicer_material: 'PETG', est_grams: 12.5, est_print_secs: 3600 });
      hub().production.addDevice({ device_id: 11, printer_model_key: 'K1', last_poll_slots: [{ slot: '0', material_type: 'PETG', color: null }], idle_reason: 'idle' });
      await go('/production?tab=files');
      await waitFor('the library list', async () => ((await present('[data-testid="library-file"]')) ? true : undefined), 20_000);
      await page.screenshot('library-list');
      await app.press(`[data-testid=library-print]`);
      await page.shows('Модель: K1');
      // No printer here has a hub device, so none can be judged; the order waits for the server.
      await page.shows('Облачных принтеров нет.');
      await page.shows('Подходят: 0 из 0 · свободны сейчас: 0');
      assert.equal(await app.run('return document.querySelector("[data-testid=print-material]").value;'), 'PETG');
      await page.screenshot('print-dialog-file');
      await app.run('document.querySelector("[data-testid=print-quantity]").select(); return null;');
      await page.type('[data-testid="print-quantity"]', '3');
      hub().production.scripted.set('createOrder', { status: 403, body: '{"error":"forbidden"}' });
      await app.press(`[data-testid=print-submit]`);
      await page.shows('Вы можете смотреть очередь, но не менять её. Попросите у администратора роль оператора.');
      assert.equal(await app.run('return document.querySelector("[data-testid=print-quantity]").value;'), '3');
      await page.screenshot('print-dialog-notice');
      hub().production.orderGate.close();
      await app.press(`[data-testid=print-submit]`);
      await page.shows('Ставлю заказ…');
      await page.screenshot('print-dialog-sending');
      hub().production.orderGate.open();
      await waitFor('the dialog closed', async () => (!(await present('[data-testid="print-dialog"]')) ? true : undefined), 20_000);
      const orders = hub().log.filter((entry) => entry.method === 'POST' && entry.path === '/api/v1/production/orders');
      assert.equal(orders.length, 2);
      assert.deepEqual(orders[1].json, { name: 'bracket', gcode_hash: LIBRARY_SHA, quantity: 3, material_type: 'PETG', printer_model_key: 'K1' });
      assert.deepEqual(
        [...hub().production.orders.values()].map((order) => [order.name, order.quantity, order.gcode_hash]),
        [['bracket', 3, LIBRARY_SHA]],
      );

      // A library upload followed to its first uploading event and cancelled there.
      const big = join(scratch, 'tower.gcode');
      writeFileSync(big, contentOf(24 * MiB, 9));
      hub().storage.mode = 'slow';
      await app.run(`${call} await ok('plugin:e2e|open_answer', { paths: [args[0]] }); return null;`, big);
      await page.press('Загрузить G-code');
      await waitFor('the cancel button', async () => ((await present('[data-testid="library-upload"] [role=status] button')) ? true : undefined), 30_000);
      await page.screenshot('library-uploading');
      await app.press(`[data-testid=library-upload] [role=status] button`);
      await waitFor('the failure text', async () => ((await present('[data-testid="library-upload"] p')) ? true : undefined), 30_000);
      const upload = createHash('sha256')
        .update(contentOf(24 * MiB, 9))
        .digest('hex');
      assert.notEqual(hub().library.files.get(upload)?.state, 'finalized');

      // Two files dropped on the production page: the dialog takes the first; closing it opens the second.
      await app.run(dropTextScript, [
        ['first.gcode', '; printer_model = K1\nG1 X1 E1\n'],
        ['second.gcode', '; printer_model = K1\nG1 X2 E1\n'],
      ]);
      await waitFor(
        'the first dropped file',
        async () => ((await app.run<string>('return document.querySelector("[data-testid=print-file-card]")?.innerText ?? "";')).includes('first.gcode') ? true : undefined),
        30_000,
      );
      await page.screenshot('print-dialog-dropped');
      await page.press('Отмена');
      await waitFor(
        'the second dropped file',
        async () => ((await app.run<string>('return document.querySelector("[data-testid=print-file-card]")?.innerText ?? "";')).includes('second.gcode') ? true : undefined),
        30_000,
      );
      await page.press('Отмена');
      await waitFor('the dialog closed', async () => (!(await present('[data-testid="print-dialog"]')) ? true : undefined), 20_000);
    });
  });
});
