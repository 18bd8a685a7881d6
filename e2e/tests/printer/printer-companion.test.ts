// The printer page through the printer-side companion with a paired token.
// Loopback hosts never get the paired token, so the whole suite (fake printer,
// application, X server and D-Bus) runs again inside a network namespace this
// test makes, with the fake on 10.77.0.2 on the namespace's own loopback.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { encodePcode } from '../../../testing/peers/moonraker/pcode.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { QidiBox } from '../../../testing/peers/moonraker/qidiBox.ts';
import { Reelmark } from '../../../testing/peers/moonraker/reelmark.ts';
import { pointAt, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { reelmarkWindow } from '../../harness/reelmarkWindow.ts';

const INSIDE = 'KELVORA_COMPANION_NAMESPACE';
const HOST = '10.77.0.2';
// A Reelmark printer beside it, for the spools its companion remembers.
const REEL_HOST = '10.77.0.3';
const PAIRED = 'paired-e2e-5f2c9a';

if (!process.env[INSIDE]) {
  test('runs the companion suite in its own network namespace', () => {
    const namespace = `kelvora-companion-${process.pid}`;
    const inNamespace = (...command: string[]) => execFileSync('ip', ['netns', 'exec', namespace, ...command]);
    execFileSync('ip', ['netns', 'add', namespace]);
    try {
      inNamespace('ip', 'link', 'set', 'lo', 'up');
      for (const host of [HOST, REEL_HOST]) inNamespace('ip', 'addr', 'add', `${host}/32`, 'dev', 'lo');
      // A fresh test runner: without the outer runner's context it runs the file's tests itself.
      const { NODE_TEST_CONTEXT: _outer, ...env } = process.env;
      const run = spawnSync(
        'ip',
        [
          'netns',
          'exec',
          namespace,
          'xvfb-run',
          '-a',
          '-s',
          '-screen 0 1920x1080x24',
          'dbus-run-session',
          '--',
          process.execPath,
          '--import',
          'tsx',
          '--test',
          '--test-timeout=600000',
          import.meta.filename,
        ],
        { env: { ...env, [INSIDE]: '1' }, stdio: 'inherit', cwd: import.meta.dirname, timeout: 600_000 },
      );
      assert.equal(run.status, 0, 'the suite inside the namespace failed');
    } finally {
      execFileSync('ip', ['netns', 'del', namespace]);
    }
  });
} else {
  describe('printer page through the companion', () => {
    let app: App;
    let page: ReturnType<typeof printerWindow>;
    const printer = new FakePrinter({ host: HOST, mode: 'account', companionTokens: [PAIRED] });
    const record = localRecord(HOST, 'Voron Paired', { daemon: { version: '1.4.0', features: ['pairing', 'klipper-modules'], checkedAt: '2026-01-01T10:00:00.000Z' } });
    const reelPrinter = new FakePrinter({ host: REEL_HOST, mode: 'account', companionTokens: [PAIRED] });
    const reelRecord = localRecord(REEL_HOST, 'Reelmark Paired', { daemon: { version: '1.4.0', features: ['pairing'], checkedAt: '2026-01-01T10:00:00.000Z' } });

    before(async () => {
      await unlockKeyring();
      new QidiBox(printer.moonraker.klipper, [{ present: true, material: 'PLA' }, { present: false }, { present: false }, { present: false }], { slot0: 0 });
      printer.companionSpools = [{ slot: 1, remaining_g: 250, total_g: 1000, used_g: 750 }];
      printer.companionFeatures = ['pairing', 'klipper-modules'];
      printer.moonraker.webcams = [{ name: 'bed', service: 'mjpegstreamer', stream_url: '/webcam/?action=stream', snapshot_url: '/webcam/?action=snapshot', enabled: true }];
      new Reelmark(reelPrinter.moonraker.klipper);
      reelPrinter.recentSpools = [
        { material: 'PETG', manufacturer: 'Polymaker', color_name: 'Galaxy Black', color_hex: '#1f2937', total_g: 750, hotend_temp_c: 245 },
        { material: 'PLA', color_name: 'Orange', color_hex: '#f97316', total_g: 1000 },
      ];
      await Promise.all([printer.start(), reelPrinter.start()]);
      app = await startApp();
      page = printerWindow(app);
      await page.boot([record], '/');
      for (const { id } of [record, reelRecord]) await app.run(`${call} return ok('plugin:auth|save_paired_token', args[0]);`, { printerId: id, token: PAIRED });
    });
    after(async () => {
      await app?.close();
      await Promise.all([printer.stop(), reelPrinter.stop()]);
    });

    test('connects the socket with the paired token as access_token on the companion', async () => {
      // Unpinned, the sidebar leaves the tab bar to the page header.
      await page.boot([record], `/printer/${record.id}`, { sidebar_pinned: 'false' });
      await page.shown('printer-dashboard');
      await waitFor(
        'the paired socket',
        () => (printer.companionLog.some((entry) => entry.path === '/websocket' && entry.paired && entry.via === 'access_token') ? true : undefined),
        15_000,
      );
      assert.ok(printer.companionLog.filter((entry) => entry.path === '/server/info').every((entry) => entry.paired && entry.via === 'bearer'));
      // Companion tabs show for a printer whose companion is known.
      assert.match(await page.text('printer-tabs'), /Записи[\s\S]*Доступ/);
    });

    test('plays the camera through the companion proxy', async () => {
      await page.boot([record], `/printer/${record.id}/webcam`);
      await page.shown('camera-frame');
      const source = await app.run<string>(`return document.querySelector('[data-testid="camera-frame"]').getAttribute('src');`);
      assert.equal(source, `http://${HOST}:7200/quorvane/camera/stream?access_token=${PAIRED}`);
      await waitFor('a frame', async () =>
        (await app.run<number>(`const img = document.querySelector('[data-testid="camera-frame"]'); return img.complete ? img.naturalWidth : 0;`)) === 320 ? true : undefined,
      );
      assert.ok(printer.companionLog.some((entry) => entry.path === '/quorvane/camera/stream' && entry.paired && entry.via === 'access_token'));
      await page.screenshot('printer-companion-camera');
    });

    test('shows the spool records the companion keeps for the box slots', async () => {
      await page.boot([record], `/printer/${record.id}/reelmark`);
      await page.shown('reelmark-tab');
      const status = await waitFor(
        'remaining grams',
        async () => {
          const text = await app.run<string>(`return document.querySelector('[data-testid="slot-card-A"] [data-testid="slot-status"]')?.innerText ?? '';`);
          return text.includes('250') ? text : undefined;
        },
        15_000,
      );
      assert.equal(status, 'PLA · 250 г (25 %)');
      assert.ok(printer.companionLog.some((entry) => entry.path === '/quorvane/spools' && entry.paired));
      await page.screenshot('reelmark-companion-spools');

      // The slot's popover edits the companion's record of the spool.
      await pointAt(app.client, '[data-testid="slot-card-A"]');
      assert.match(await page.shown('qidi-spool'), /Израсходовано 750 г/);
      assert.equal(await page.text('inventory-unavailable'), 'Склад недоступен: принтер не подключён к облаку');
      await page.type('[data-testid="spool-weight"]', '1500');
      await app.run(`document.querySelector('[data-testid="spool-weight"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
      await waitFor('total saved', () => (printer.companionSpools[0]?.total_g === 1500 ? true : undefined));
      assert.deepEqual(printer.companionSpools[0], { total_g: 1500, used_g: 750, remaining_g: 750, slot: 1 });
      await page.screenshot('reelmark-qidi-spool');
      await app.press(`[data-testid="spool-fresh"]`);
      await waitFor('fresh spool', () => (printer.companionSpools[0]?.used_g === 0 ? true : undefined));
      assert.equal(printer.companionSpools[0]?.remaining_g, 1500);
    });

    test('offers the spools the companion loaded lately when a spool is chosen by hand', async () => {
      const rm = reelmarkWindow(app, page);
      await rm.openReelmark([reelRecord], `/printer/${reelRecord.id}/reelmark`);
      await rm.slotAction('A', 'load');
      // Not signed in, so no inventory: the choice by hand, with the companion's recent spools first.
      // Taking one sets its nozzle temperature less the load offset (245 - 10; PETG alone gives 230).
      assert.match(await page.shown('recent-spools'), /Polymaker · PETG · Galaxy Black · 750 г[\s\S]*PLA · Orange · 1000 г/);
      assert.ok(reelPrinter.companionLog.some((entry) => entry.path === '/quorvane/spools/recent' && entry.paired));
      await page.clickText('[data-testid="recent-spools"] button', 'Polymaker · PETG · Galaxy Black · 750 г');
      await waitFor('the recent spool taken', async () =>
        (await app.run<string>(`return document.querySelector('[data-testid="load-temp"]').value;`)) === '235' ? true : undefined,
      );
      assert.match(await page.text('picker-summary'), /PETG[\s\S]*Polymaker[\s\S]*Galaxy Black[\s\S]*750/);
      assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="run-start"]').disabled;`), false);
      await page.screenshot('load-picker-recent');
    });

    test('builds the dashboard miniature from the companion preview, reading only the file head and tail', async () => {
      const k = printer.moonraker.klipper;
      k.putFile('gcodes', 'cube.gcode', `; printable_area = 0x0,200x0,200x200,0x200\n${'G1 X1 Y1 E1\n'.repeat(4000)}`);
      const square = [
        [1000, 0],
        [0, 1000],
        [-1000, 0],
        [0, -1000],
      ] as [number, number][];
      printer.previews.set('cube.gcode', {
        pcode: encodePcode({ layers: [0, 1, 2, 3].map((n) => ({ id: n, zUm: 200 * (n + 1), ops: [{ feature: 1 }, { travel: [9000, 9000] }, { extrude: square }] })) }),
        readyAt: Date.now(),
      });
      k.set('print_stats', { state: 'printing', filename: 'cube.gcode', print_duration: 60 });
      k.set('display_status', { progress: 0.5, message: null });
      printer.moonraker.calls = [];
      const features = printer.companionFeatures;
      printer.companionFeatures = ['pairing', 'preview'];
      try {
        const previewing = localRecord(HOST, 'Voron Paired', { daemon: { version: '1.4.0', features: ['pairing', 'preview'], checkedAt: '2026-01-01T10:00:00.000Z' } });
        await page.boot([previewing], '/', { 'kelvora.workshop.view': 'list' });
        await waitFor(
          'the miniature',
          async () => ((await app.run<string | null>('return document.querySelector("[data-testid=bed-miniature]")?.dataset.status ?? null;')) === 'ready' ? true : undefined),
          30_000,
        );
        assert.ok(printer.companionLog.some((entry) => entry.path === '/quorvane/preview/cube.gcode' && entry.paired));
        const reads = printer.moonraker.calls.filter((c) => c.path === '/server/files/gcodes/cube.gcode');
        assert.equal(reads.length, 2);
      } finally {
        printer.companionFeatures = features;
        k.set('print_stats', { state: 'standby', filename: '' });
      }
    });

    test('installs Klipper modules only when the companion allows it and reports each file', async () => {
      const modules = printer.extras.klipperModules;
      const panel = () => page.text('klipper-modules');
      const installButton = `[data-testid="klipper-modules"] button:not([role=checkbox])`;
      const installEnabled = () => app.run<boolean>(`return !document.querySelector(args[0]).disabled;`, installButton);
      const check = (name: string) => app.run(`document.querySelector('[data-testid="klipper-modules"] [aria-label="' + args[0] + '"]').click();`, name);
      modules.gate = { state: 'blocked', printer_state: 'printing' };
      await page.boot([record], `/printer/${record.id}/system`);
      await page.shown('klipper-modules');
      await waitFor('busy', async () => (/Принтер занят \(printing\)/.test(await panel()) ? true : undefined), 15_000);
      await check('Auto purge');
      assert.equal(await installEnabled(), false);

      modules.gate = { state: 'ready', printer_state: 'standby' };
      await page.boot([record], `/printer/${record.id}/system`);
      await waitFor('catalogue', async () => (/Chamber fan/.test(await panel()) ? true : undefined), 15_000);
      await check('Auto purge');
      await check('Chamber fan');
      // A refusal keeps the selection and says why.
      modules.forcedInstall = { status: 409, body: { error: 'a print was started' } };
      await page.clickText(installButton, 'Установить на принтер');
      await waitFor('refused', async () => (/a print was started/.test(await panel()) ? true : undefined));
      assert.equal(await installEnabled(), true);
      await page.clickText(installButton, 'Установить на принтер');
      await waitFor('report', async () => (/Что изменилось на принтере/.test(await panel()) ? true : undefined));
      assert.match(await panel(), /auto_purge\s+auto_purge\.py — установлен\s+auto_purge\.cfg — установлен\s+chamber_fan\s+chamber_fan\.py — установлен/);
      assert.deepEqual(modules.installs.at(-1), { ids: ['auto_purge', 'chamber_fan'] });
      assert.ok(printer.companionLog.filter((entry) => entry.path.startsWith('/quorvane/klipper-modules')).every((entry) => entry.paired));
      await app.run(`document.querySelector('[data-testid="klipper-modules"]').scrollIntoView({ block: 'end' });`);
      await page.screenshot('tab-system-klipper-modules');

      // Once more after a new version: code is updated, the machine's template is left alone.
      modules.modules[0]!.version = '1.3.0';
      await check('Auto purge');
      await page.clickText(installButton, 'Установить на принтер');
      await waitFor('second report', async () => (/auto_purge\.cfg — оставлен \(машинные значения\)/.test(await panel()) ? true : undefined));
      assert.match(await panel(), /auto_purge\.py — обновлён/);
    });
  });
}
