// Printer tabs against a fake printer on its own loopback address: config
// downloads read back from the test's HOME, the history calendar by keyboard
// and its hour strip, the diagnostics dialog opened from the fleet, and the
// print status title. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHub, type Hub } from '../../../testing/peers/hub/server.ts';
import type { Idp } from '../../../testing/peers/idp/idp.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { startSignInIdp } from '../../harness/peers.ts';
import { localRecord, openPrinterWindow, printerWindow } from '../../harness/printerWindow.ts';

describe('printer tabs', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const fake = new FakePrinter({ host: '127.0.43.2', mode: 'open' });
  const printer = localRecord('127.0.43.2', 'Bay 3/Voron');
  const k = () => fake.moonraker.klipper;

  const answerSave = (path: string) => app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, path);
  const press = (...keys: string[]) =>
    app.client.performActions([
      {
        type: 'key',
        id: 'keyboard',
        actions: keys.flatMap((value) => [
          { type: 'keyDown', value },
          { type: 'keyUp', value },
        ]),
      },
    ]);
  const ENTER = '\uE007';
  const ARROW_DOWN = '\uE015';
  const HOME = '\uE011';
  const savedFile = (path: string) => waitFor(`saved ${path}`, () => (existsSync(path) && statSync(path).size > 0 ? readFileSync(path) : undefined), 15_000);

  let close: () => Promise<void> = async () => {};
  before(async () => {
    ({ app, page, close } = await openPrinterWindow(fake, printer));
  });
  after(() => close());

  test('config files download one by one and as a ZIP', async () => {
    const printerCfg = '[include macros/purge.cfg]\n[printer]\nkinematics: corexy\n'.repeat(40);
    k().putFile('config', 'printer.cfg', printerCfg);
    k().putFile('config', 'macros/purge.cfg', '[gcode_macro PURGE]\ngcode:\n  G1 E10\n');
    k().putFile('config', 'old.cfg', '# 1970\n');
    k().files.get('config/printer.cfg')!.modified = new Date(2026, 2, 4, 10, 20, 30).getTime() / 1000;
    k().files.get('config/old.cfg')!.modified = 0;
    await page.boot([printer], `/printer/${printer.id}/config`, {}, { keep: true });
    await page.shown('config-file-printer.cfg');

    const single = join(app.home, 'single.cfg');
    await answerSave(single);
    // The file's actions are a menu the keyboard opens (arrow down on its button focuses the first item) and walks.
    await app.run(`document.querySelector('[data-testid="config-actions-macros/purge.cfg"]').focus();`);
    await press(ARROW_DOWN);
    await page.shown('config-file-menu');
    const focused = () => app.run<string>(`const node = document.activeElement; return (node?.getAttribute('role') ?? node?.tagName) + ':' + (node?.textContent ?? '');`);
    const focusOn = (wanted: string) =>
      waitFor(
        `${wanted} focused`,
        async () => ((await focused()) === wanted ? true : undefined),
        undefined,
        async () => `focused ${await focused()}`,
      );
    await focusOn('menuitem:Скачать');
    await press(ARROW_DOWN);
    await focusOn('menuitem:Копия');
    await press(HOME);
    await focusOn('menuitem:Скачать');
    await page.screenshot('tab-config-file-menu');
    await press(ENTER);
    assert.equal((await savedFile(single)).toString(), '[gcode_macro PURGE]\ngcode:\n  G1 E10\n');

    const zip = join(app.home, 'config.zip');
    await answerSave(zip);
    await page.click('[data-testid="config-download-zip"]');
    await savedFile(zip);
    await page.screenshot('tab-config-downloads');
    const listing = execFileSync('unzip', ['-Z', '-T', zip], { encoding: 'utf8' });
    const times = Object.fromEntries([...listing.matchAll(/(\d{8}\.\d{6}) (\S+)$/gm)].map((match) => [match[2], match[1]]));
    assert.deepEqual(Object.keys(times).sort(), ['macros/purge.cfg', 'old.cfg', 'printer.cfg']);
    assert.equal(times['printer.cfg'], '20260304.102030');
    assert.ok(Number(times['old.cfg']!.slice(0, 4)) >= 2026, 'a 1970 file takes the archive time');
    assert.match(listing, /defN/);
    assert.equal(execFileSync('unzip', ['-p', zip, 'printer.cfg'], { encoding: 'utf8' }), printerCfg);
    assert.equal(execFileSync('unzip', ['-p', zip, 'macros/purge.cfg'], { encoding: 'utf8' }), '[gcode_macro PURGE]\ngcode:\n  G1 E10\n');

    // Selected files only; a file gone from the printer leaves no archive and says which.
    const partial = join(app.home, 'partial.zip');
    await answerSave(partial);
    k().files.delete('config/old.cfg');
    await app.press(`[aria-label="Выбрать old.cfg"]`);
    await waitFor('selected', async () => (/Скачать выбранные \(1\)/.test(await page.text('tab-config')) ? true : undefined));
    await page.click('[data-testid="config-download-zip"]');
    // The panel's failure shows in the page's toast stack for 8 s.
    const errorToast = () => app.run<string>(`return document.querySelector('[data-testid="toasts"] [role=status][data-type=error]')?.innerText ?? '';`);
    await waitFor('read error toast', async () => (/Архив не сохранён: не удалось прочитать old\.cfg \(HTTP 404\)/.test(await errorToast()) ? true : undefined));
    await page.screenshot('toast-config-archive-error');
    assert.ok(!existsSync(partial));
    await waitFor('toast gone', async () => ((await errorToast()) === '' ? true : undefined), 12_000);
  });
  test('history calendar moves by keys, selects a day and shows its hours', async () => {
    const at = (daysAgo: number, hour: number, minute: number) => {
      const date = new Date();
      return new Date(date.getFullYear(), date.getMonth(), date.getDate() - daysAgo, hour, minute).getTime() / 1000;
    };
    const entry = (id: string, start: number, status: string, filename: string) => ({
      job_id: id,
      filename,
      status,
      start_time: start,
      end_time: start + 1800,
      total_duration: 1900,
      print_duration: 1800,
      filament_used: 2500,
      metadata: {},
      exists: true,
    });
    // Eight days ago: three prints across the day; yesterday one.
    k().history = [
      entry('d1', at(1, 9, 0), 'completed', 'clip.gcode'),
      entry('w3', at(8, 18, 0), 'error', 'vase.gcode'),
      entry('w2', at(8, 12, 0), 'cancelled', 'gear.gcode'),
      entry('w1', at(8, 6, 0), 'completed', 'bracket.gcode'),
    ];
    await page.boot([printer], `/printer/${printer.id}/history`, {}, { keep: true });
    await page.shown('history-hours');
    // The latest day with prints is selected and is the calendar's one tab stop.
    const stop = () => app.run<string[]>(`return [...document.querySelectorAll('[data-testid="history-calendar"] button[tabindex="0"]')].map((b) => b.dataset.date);`);
    const dateOf = (daysAgo: number) => {
      const date = new Date();
      date.setDate(date.getDate() - daysAgo);
      return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
    };
    assert.deepEqual(await stop(), [dateOf(1)]);
    await app.run(`document.querySelector('[data-testid="history-calendar"] button[tabindex="0"]').focus();`);
    const ARROW_LEFT = '\uE012';
    const ARROW_UP = '\uE013';
    const focused = () => app.run<string>(`return document.activeElement?.dataset.date ?? '';`);
    // A week back, up to Monday (the edge holds), then down to the same day again.
    const eightDaysAgo = new Date();
    eightDaysAgo.setDate(eightDaysAgo.getDate() - 8);
    const row = (eightDaysAgo.getDay() + 6) % 7;
    await press(ARROW_LEFT);
    await waitFor('moved a week', async () => ((await focused()) === dateOf(8) ? true : undefined));
    await press(...Array<string>(7).fill(ARROW_UP));
    await waitFor('at monday', async () => ((await focused()) === dateOf(8 + row) ? true : undefined));
    if (row) await press(...Array<string>(row).fill(ARROW_DOWN));
    await waitFor('back down', async () => ((await focused()) === dateOf(8) ? true : undefined));
    assert.deepEqual(await stop(), [dateOf(8)]);
    await press(ENTER);
    await waitFor('selected', async () => (/vase\.gcode/.test(await page.text('history-day')) ? true : undefined));
    const marks = await app.run<{ title: string; left: number; colour: string }[]>(
      `const strip = document.querySelector('[data-testid="history-hours"]').getBoundingClientRect();
       return [...document.querySelectorAll('[data-testid="history-hour-mark"]')].map((m) => {
         const box = m.getBoundingClientRect();
         return { title: m.title, left: (box.left + box.width / 2 - strip.left) / strip.width, colour: getComputedStyle(m).backgroundColor };
       });`,
    );
    assert.deepEqual(marks.map((mark) => mark.title).sort(), ['06:00 · bracket.gcode', '12:00 · gear.gcode', '18:00 · vase.gcode']);
    for (const mark of marks) assert.ok(Math.abs(mark.left - Number(mark.title.slice(0, 2)) / 24) < 0.01, `${mark.title} at ${mark.left}`);
    assert.equal(new Set(marks.map((mark) => mark.colour)).size, 3);
    await page.screenshot('tab-history-day');
  });
  test('diagnostics opens from the printers context: healthy, unreachable and Klipper shut down', async () => {
    const unreachable = localRecord('127.0.43.9', 'Dark bay');
    await page.boot([printer, unreachable], '/', {}, { keep: true });
    await page.shown('dashboard');
    // The dashboard's printer actions set the context's diagnostics printer; the scene that offers
    // them is not in the window yet, so the test calls the same setter through the provider.
    const openDiagnostics = (id: string) =>
      app.run(
        `const root = document.getElementById('root');
         const key = Object.keys(root).find((name) => name.startsWith('__reactContainer$'));
         const stack = [root[key]];
         while (stack.length) {
           const fiber = stack.pop();
           const value = fiber.memoizedProps?.value;
           if (value && typeof value.setDiagnosticsPrinter === 'function' && Array.isArray(value.printers)) {
             value.setDiagnosticsPrinter(value.printers.find((record) => record.id === args[0]));
             return;
           }
           if (fiber.sibling) stack.push(fiber.sibling);
           if (fiber.child) stack.push(fiber.child);
         }
         throw new Error('no printers context');`,
        id,
      );
    const statuses = () =>
      app.run<Record<string, string>>(
        `return Object.fromEntries([...document.querySelectorAll('[data-testid^="check-"]')].map((row) => [row.dataset.testid.slice(6), row.dataset.status]));`,
      );
    const finished = (band: RegExp) => waitFor(`band ${band}`, async () => (band.test(await page.text('diagnostics-band')) ? true : undefined), 30_000);
    const close = async () => {
      await app.press(`[data-testid="dialog-diagnostics"]`);
      await waitFor('closed', async () => (!(await app.run<boolean>(`return !!document.querySelector('[data-testid="dialog-diagnostics"]');`)) ? true : undefined));
    };

    await openDiagnostics(printer.id);
    await finished(/Всё работает/);
    assert.deepEqual(await statuses(), { vpn_connected: 'skip', printer_ping: 'pass', http_port: 'pass', moonraker_port: 'pass', moonraker_status: 'pass' });
    assert.match(await page.text('dialog-diagnostics'), /Bay 3\/Voron \(127\.0\.43\.2\)[\s\S]*4\/4/);
    await page.screenshot('dialog-diagnostics-healthy');
    await close();

    await openDiagnostics(unreachable.id);
    await finished(/Критические ошибки/);
    assert.deepEqual(await statuses(), { vpn_connected: 'skip', printer_ping: 'fail', http_port: 'fail', moonraker_port: 'fail', moonraker_status: 'skip' });
    await page.screenshot('dialog-diagnostics-critical');
    await close();

    k().shutdown('Lost communication with MCU');
    await openDiagnostics(printer.id);
    await finished(/Частичные проблемы/);
    assert.equal((await statuses()).moonraker_status, 'fail');
    assert.match(await page.text('check-moonraker_status'), /shutdown[\s\S]*Lost communication with MCU/);
    await page.screenshot('dialog-diagnostics-shutdown');
    await close();
    k().restart();
  });
});

describe('print status of a production job', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-tabs-'));
  let hub: Hub;
  let idp: Idp;
  let app: App;
  const fake = new FakePrinter({ host: '127.0.43.3', mode: 'open' });
  const record = localRecord('127.0.43.3', 'Line 1', { port: 7125, hubDeviceId: 301, channel: 'lan', hubAccountSub: 'ann' });
  const library = `mes/${'b'.repeat(64)}.gcode`;
  let task: { task_id: string };

  before(async () => {
    await unlockKeyring();
    hub = await startHub(scratch);
    idp = await startSignInIdp({ key: join(scratch, 'server.key'), cert: join(scratch, 'server.pem'), caFile: hub.caFile });
    await fake.start();
    const production = hub.production;
    production.addDevice({ device_id: 301 });
    const queue = production.addQueue('Main', 5, [301]);
    const order = production.addOrder({ queue_id: queue.queue_id, name: 'Bracket', quantity: 4, gcode_hash: 'b'.repeat(64) });
    task = production.lease(301, order.order_id);
    idp.users.get('ann')!.groups = ['company:7'];
    app = await startApp({ env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};id=${idp.origin};ca=${hub.caFile}` } });
    const token = await app.run<string>(`${call} return (await ok('plugin:auth|login_native', { username: 'ann', password: 'pw-ann-Secret1' })).token;`);
    hub.auth.tokens.add(token);
  });
  after(async () => {
    await app?.close();
    await fake.stop();
    await idp?.close();
    await hub?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('names the leased part in place of the library file name', async () => {
    const k = fake.moonraker.klipper;
    k.putFile('gcodes', library, 'G1 X1 Y1 E0.1\n'.repeat(500));
    k.startPrint(library);
    k.tick(60, 600);
    const page = printerWindow(app);
    const layout = { version: 1, tiles: [{ widgetId: 'print-status', w: 6, h: 6 }] };
    await page.boot([record], `/printer/${record.id}`, { [`dashboard-layout:v1:${record.id}`]: JSON.stringify(layout) });
    await page.shown('print-status-name');
    await waitFor('production title', async () => ((await page.text('print-status-name')) === 'Bracket · деталь 1 из 4' ? true : undefined), 30_000);
    await page.screenshot('widget-print-status-production');
    // The hub no longer answering keeps the file name.
    hub.production.missing = 503;
    await waitFor('file name again', async () => ((await page.text('print-status-name')) === library ? true : undefined), 30_000);
    hub.production.missing = null;
    k.cancel();
  });

  test('titles the finished library job in its history details by the hub print record', async () => {
    const k = fake.moonraker.klipper;
    const finished = Math.floor(Date.now() / 1000) - 3600;
    k.history = [
      {
        job_id: '00002A',
        filename: library,
        status: 'completed',
        start_time: finished - 1800,
        end_time: finished,
        total_duration: 1900,
        print_duration: 1800,
        filament_used: 2500,
        metadata: {},
        exists: true,
      },
    ];
    hub.production.printRecords.push({ id: 'rec-1', history_job_id: '00002A', device: { id: 301 }, mes: { task_id: task.task_id, attempt_id: 'a-1' }, outcome: 'completed' });
    const page = printerWindow(app);
    await page.boot([record], `/printer/${record.id}/history`);
    await page.shown('history-row');
    await page.click('[data-testid="history-row"]');
    await waitFor('order title', async () => (/Bracket · деталь 1 из 4/.test(await page.text('job-details')) ? true : undefined), 30_000);
    assert.ok(hub.log.some((entry) => entry.path === '/api/v1/print-records?device_id=301&history_job_id=00002A'));
    await page.screenshot('dialog-history-job-production');
  });
});
