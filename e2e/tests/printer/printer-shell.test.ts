// The printer page shell in the real window against fake printers on
// 127.0.34.x: tabs hidden by detected features, stacked and collapsing
// alerts, announcements, door and light switches, the print-finished desktop
// notification (recorded on the test's session bus) and the cameras.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Idp } from '../../../testing/peers/idp/idp.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { NotifyRecorder } from '../../../testing/peers/notifications/recorder.ts';
import { startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { makeTls, startSignInIdp } from '../../harness/peers.ts';

describe('printer page shell', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const notifications = new NotifyRecorder();
  const streamer = new FakePrinter({ host: '127.0.34.2', mode: 'open' });
  const plain = new FakePrinter({ host: '127.0.34.3', mode: 'open' });
  const printers = [localRecord('127.0.34.2', 'Voron Shell'), localRecord('127.0.34.3', 'Voron Plain')];
  const path = (index: number, tab = '') => `/printer/${printers[index]!.id}${tab}`;

  async function connected(printer: FakePrinter) {
    await page.shown('printer-dashboard');
    await waitFor('socket', () => (printer.moonraker.socketCount > 0 ? true : undefined), 15_000);
  }

  before(async () => {
    await unlockKeyring();
    await notifications.start();
    streamer.moonraker.webcams = [
      { name: 'nozzle', service: 'mjpegstreamer', stream_url: '/webcam/?action=stream', snapshot_url: '/webcam/?action=snapshot', target_fps: 15, enabled: true },
    ];
    streamer.moonraker.powerDevices = [
      { device: 'printer', status: 'on', type: 'gpio' },
      { device: 'chamber_door', status: 'off', type: 'gpio' },
      { device: 'Chamber Light', status: 'on', type: 'gpio' },
    ];
    // A printer without a bed mesh, so that detection hides its tab.
    delete streamer.moonraker.klipper.objects.bed_mesh;
    await Promise.all([streamer.start(), plain.start()]);
    app = await startApp();
    page = printerWindow(app);
  });
  after(async () => {
    await app?.close();
    await Promise.all([streamer.stop(), plain.stop()]);
    notifications.stop();
  });

  test('shows the tabs of the features the printer has, opens tabs by path and detects the model', async () => {
    // The cached catalogue: the printer's host name "kelvora-printer" is an alias of one model.
    const catalog = {
      version: 1,
      vendors: [{ key: 'kelvora', name: 'Kelvora' }],
      models: [{ key: 'kelvora-k1', vendor_key: 'kelvora', name: 'K1', aliases: ['Kelvora Printer'] }],
    };
    // Unpinned, the sidebar leaves the tab bar to the page header.
    await page.boot(printers, path(0), { 'kelvora:printer-catalog': JSON.stringify(catalog), sidebar_pinned: 'false' });
    await connected(streamer);
    const tabs = await waitFor('detected tabs', async () => {
      const labels = await page.text('printer-tabs');
      return labels.includes('Карта стола') ? undefined : labels;
    });
    assert.deepEqual(
      tabs
        .split('\n')
        .map((label) => label.trim())
        .filter(Boolean),
      ['Панель', 'Файлы', 'Очередь', 'Камера', '3D-вид', 'Таймлапс', 'Консоль', 'Конфиг', 'История', 'Система', 'Настройки'],
    );
    await page.screenshot('printer-shell');
    const detected = await waitFor('detected model', async () => (await app.run<string | null>(`return localStorage.getItem('kelvora.autoModelKeys');`)) ?? undefined);
    assert.deepEqual(JSON.parse(detected), { [printers[0]!.id]: 'kelvora-k1' });

    await page.boot(printers, path(0, '/calibration'), { sidebar_pinned: 'false' });
    await page.shown('printer-dashboard');
    await page.clickText('[data-testid="printer-tabs"] button', 'Консоль');
    await page.shown('tab-console');
    assert.equal(await app.run<string>('return location.hash;'), `#/printer/${encodeURIComponent(printers[0]!.id)}/console`);
  });

  test('stacks further alerts below the chip and collapses them after five seconds', async () => {
    await page.boot(printers, path(0));
    await connected(streamer);
    // Klipper's error lines are alerts only while Klipper itself is in error.
    streamer.moonraker.klipper.setKlippyState('error', 'Internal error on command: "G28"');
    for (const line of ["!! MCU 'mcu' lost communication", '!! Move out of range: 0.000 0.000 310.000', 'Error: TMC stepper_x reports error'])
      streamer.moonraker.klipper.respond(line);
    await waitFor('two stacked alerts', async () =>
      (await app.run<number>(`return document.querySelectorAll('[data-testid="stacked-alert"][data-expanded="true"]').length;`)) === 2 ? true : undefined,
    );
    assert.match(await page.text('alert-chip'), /Ошибка Klipper/);
    await page.screenshot('printer-alerts-stacked');
    await waitFor(
      'collapsed',
      async () => ((await app.run<number>(`return document.querySelectorAll('[data-testid="stacked-alert"][data-expanded="false"]').length;`)) === 2 ? true : undefined),
      7_000,
    );
    await page.screenshot('printer-alerts-collapsed');
    streamer.moonraker.klipper.setKlippyState('ready', 'Printer is ready');
  });

  test('dismisses an announcement at the printer', async () => {
    await page.boot(printers, path(1));
    assert.match(await page.shown('announcement'), /Moonraker update available/);
    await page.screenshot('printer-announcement');
    await page.clickText('[data-testid="announcement"] button', 'Скрыть');
    await waitFor('dismissed at the printer', () =>
      plain.moonraker.calls.some((call) => call.path === '/server/announcements/dismiss' && (call.body as { entry_id?: string }).entry_id === 'kelvora/issue/1') ? true : undefined,
    );
    assert.equal(await page.text('announcement'), '');
  });

  test('switches the chamber door and light', async () => {
    await page.boot(printers, path(0));
    await connected(streamer);
    await page.shown('power-chamber_door');
    const label = (name: string) => app.run<string>(`return document.querySelector('[data-testid="power-' + args[0] + '"]').getAttribute('aria-label');`, name);
    assert.equal(await label('chamber_door'), 'Дверь: Выкл');
    assert.equal(await label('Chamber Light'), 'Свет: Вкл');
    await page.click('[data-testid="power-chamber_door"]');
    await waitFor('door on', async () => ((await label('chamber_door')) === 'Дверь: Вкл' ? true : undefined));
    assert.equal(streamer.moonraker.powerDevices!.find((device) => device.device === 'chamber_door')!.status, 'on');
    await page.screenshot('printer-switches');
  });

  test('posts a desktop notification when a print completes', async () => {
    const klipper = plain.moonraker.klipper;
    klipper.putFile('gcodes', 'bracket.gcode', 'G1 X1 Y1\n'.repeat(100));
    await page.boot(printers, path(1));
    await connected(plain);
    klipper.startPrint('bracket.gcode');
    await waitFor('printing', async () => ((await page.text('print-state')) === 'Печать' ? true : undefined));
    klipper.tick(5, 10_000);
    const shown = await waitFor('notification', () => notifications.shown.find((item) => item.body === 'bracket.gcode'));
    assert.equal(shown.summary, 'Печать завершена');
  });

  test('shows the built-in camera frames and a Moonraker MJPEG camera', async () => {
    await page.boot(printers, path(1, '/webcam'));
    await page.shown('camera-frame');
    const loaded = () => app.run<number>(`const img = document.querySelector('[data-testid="camera-frame"]'); return img && img.complete ? img.naturalWidth : 0;`);
    await waitFor('a frame', async () => ((await loaded()) === 320 ? true : undefined));
    const before = plain.camera.frames;
    await waitFor('frames keep coming', () => (plain.camera.frames >= before + 3 ? true : undefined));
    await page.screenshot('printer-camera');

    await page.boot(printers, path(0, '/webcam'));
    await page.shown('camera-frame');
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="camera-frame"]').getAttribute('src');`), 'http://127.0.34.2/webcam/?action=stream');
    await waitFor('an MJPEG frame', async () => ((await loaded()) === 320 ? true : undefined));
    await page.screenshot('printer-camera-mjpeg');
  });
});

describe('printer page when signed in', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-printer-shell-'));
  let idp: Idp;
  let app: App;

  before(async () => {
    const tls = makeTls(scratch);
    idp = await startSignInIdp(tls);
    app = await startApp({ env: { KELVORA_TEST_HOSTS: `id=${idp.origin};ca=${tls.caFile}` } });
  });
  after(async () => {
    await app?.close();
    await idp?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('shows "Printer not found" for an id no printer has', async () => {
    const page = printerWindow(app);
    const press = (label: string) => page.clickText('button', label);
    await waitFor('the sign-in page', async () => ((await app.run<string>('return document.body.innerText;')).includes('Войти') ? true : undefined), 15_000);
    await press('Войти');
    await waitFor('the form', async () => ((await app.run<boolean>('return !!document.querySelector("input[name=username]");')) ? true : undefined));
    await page.type('input[name=username]', 'ann');
    await page.type('input[name=password]', 'pw-ann-Secret1');
    await press('Войти');
    await waitFor('signed in', async () => ((await app.run<string>('return location.hash;')) === '#/' ? true : undefined), 15_000);
    await app.run(`location.hash = '#/printer/no-such-printer'; return null;`);
    assert.match(await page.shown('printer-not-found'), /Принтер не найден/);
    await page.screenshot('printer-not-found');
  });
});
