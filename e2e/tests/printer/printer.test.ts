// The printer page against fake printers (open, API key, account) on their own
// loopback addresses: the entry screens, sign-in, pushed status, the Klipper
// banner and restart, and a socket that drops. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

describe('printer page', () => {
  let app: App;
  const open = new FakePrinter({ host: '127.0.0.2', mode: 'open' });
  const keyed = new FakePrinter({ host: '127.0.0.3', mode: 'apiKey' });
  const account = new FakePrinter({ host: '127.0.0.4', mode: 'account' });
  const printers = [localRecord('127.0.0.2', 'Voron Open'), localRecord('127.0.0.3', 'Voron Key'), localRecord('127.0.0.4', 'Voron Account')];

  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-printer-'));

  let page: ReturnType<typeof printerWindow>;
  const boot = (path: string) => page.boot(printers, path);
  const shown = (testId: string, timeoutMs?: number) => page.shown(testId, timeoutMs);
  const text = (testId: string) => page.text(testId);
  const click = (css: string) => page.click(css);
  const clickText = (css: string, label: string) => page.clickText(css, label);
  const type = (css: string, value: string) => page.type(css, value);
  const screenshot = (name: string) => page.screenshot(name);

  before(async () => {
    // Printer credentials are sealed under a key in the Secret Service: an unlocked keyring on this session bus.
    execFileSync('sh', ['-c', 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets'], {
      env: { ...process.env, HOME: scratch, XDG_DATA_HOME: join(scratch, 'keyring') },
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    await Promise.all([open.start(), keyed.start(), account.start()]);
    app = await startApp();
    page = printerWindow(app);
  });
  after(async () => {
    await app?.close();
    await Promise.all([open.stop(), keyed.stop(), account.stop()]);
    rmSync(scratch, { recursive: true, force: true });
  });

  test('connects, fails while the printer stalls and recovers on retry', async () => {
    open.moonraker.faults = { stall: true };
    try {
      await boot(`/printer/${printers[0]!.id}`);
      assert.match(await shown('printer-connecting'), /Подключаемся к принтеру/);
      await screenshot('printer-connecting');
      assert.match(await shown('printer-unreachable'), /API принтера недоступен/);
      await screenshot('printer-unreachable');
    } finally {
      open.moonraker.faults = {};
    }
    await click('[data-testid="printer-unreachable"] button');
    await shown('printer-dashboard');
  });

  test('pushes temperatures, shows the shutdown banner and restarts the firmware', async () => {
    await boot(`/printer/${printers[0]!.id}`);
    await shown('printer-dashboard');
    await waitFor('socket', async () => ((await text('printer-dashboard')) && open.moonraker.socketCount > 0 ? true : undefined), 15_000);
    open.moonraker.klipper.runScript('SET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=60');
    for (let step = 0; step < 3; step += 1) open.moonraker.klipper.tick(1);
    await waitFor('pushed bed temperature', async () =>
      (await text('heater-temp-bed')).includes('36.0°C') && (await text('heater-card-bed')).includes('→ 60°') ? true : undefined,
    );
    await screenshot('printer-dashboard');

    open.moonraker.klipper.shutdown("MCU 'mcu' shutdown: Timer too close");
    assert.match(await shown('klipper-banner'), /Принтер остановлен[\s\S]*Timer too close/);
    await screenshot('printer-klipper-shutdown');
    await clickText('[data-testid="klipper-banner"] button', 'FIRMWARE_RESTART');
    await clickText('[role=alertdialog] button', 'Выполнить');
    await waitFor('firmware restart', () => (open.moonraker.klipper.received.includes('FIRMWARE_RESTART') ? true : undefined));
    await waitFor('banner gone', async () => ((await text('klipper-banner')) === '' ? true : undefined));
  });

  test('subscribes again after the socket drops', async () => {
    await boot(`/printer/${printers[0]!.id}`);
    await shown('printer-dashboard');
    await waitFor('socket', () => (open.moonraker.socketCount > 0 ? true : undefined), 15_000);
    const before = open.moonraker.calls.length;
    open.moonraker.dropSockets();
    await waitFor('resubscription', () => (open.moonraker.calls.slice(before).some((call) => call.path === 'printer.objects.subscribe') ? true : undefined), 15_000);
    open.moonraker.klipper.set('extruder', { temperature: 123.4 });
    await waitFor('pushed after reconnect', async () => ((await text('heater-temp-extruder')).includes('123.4') ? true : undefined));
  });

  test('turns a "!!" console line into a chip while Klipper is in error', async () => {
    await boot(`/printer/${printers[0]!.id}`);
    await shown('printer-dashboard');
    await waitFor('socket', () => (open.moonraker.socketCount > 0 ? true : undefined), 15_000);
    open.moonraker.klipper.setKlippyState('error', 'Internal error on command: "G1"');
    open.moonraker.klipper.respond('!! Move out of range: 0.000 0.000 310.000 [0.000]');
    assert.match(await shown('alert-chip'), /Ошибка Klipper/);
    await click('[data-testid="alert-chip"] button');
    assert.match(await text('alert-chip'), /Move out of range/);
    await screenshot('printer-alert-chip');
    open.moonraker.klipper.setKlippyState('ready', 'Printer is ready');
  });

  test('refuses to save the configuration while printing and saves it when idle', async () => {
    const klipper = open.moonraker.klipper;
    klipper.setSaveConfigPending({ 'bed_mesh default': { points: '0,0' }, probe: { z_offset: '1.2' } });
    klipper.putFile('gcodes', 'cube.gcode', 'G1 X1 Y1\n'.repeat(200));
    klipper.startPrint('cube.gcode');
    await boot(`/printer/${printers[0]!.id}`);
    assert.match(await shown('save-config-banner'), /Изменено: bed_mesh default, probe/);
    await click('[data-testid="save-config"]');
    await clickText('[role=alertdialog] button', 'Сохранить конфиг');
    assert.match(await shown('save-config-refusal'), /Идёт печать/);
    await screenshot('printer-save-config');
    assert.ok(!klipper.received.includes('SAVE_CONFIG'));

    klipper.cancel();
    await click('[data-testid="save-config"]');
    await clickText('[role=alertdialog] button', 'Сохранить конфиг');
    await waitFor('SAVE_CONFIG', () => (klipper.received.includes('SAVE_CONFIG') ? true : undefined));
  });

  test('signs in with an account after a wrong password', async () => {
    await boot(`/printer/${printers[2]!.id}`);
    await shown('printer-sign-in');
    await waitFor('form enabled', async () => ((await app.run<boolean>(`return document.querySelector('input[name=username]')?.disabled === false;`)) ? true : undefined));
    await screenshot('printer-sign-in');
    await type('input[name=username]', 'admin');
    await type('input[name=password]', 'wrong');
    await click('[data-testid="printer-sign-in"] button[type=submit]');
    await waitFor('rejection', async () => ((await text('printer-sign-in')).includes('Не подошло') ? true : undefined));
    await screenshot('printer-sign-in-failed');
    await type('input[name=password]', 'printer-pass');
    await click('[data-testid="printer-sign-in"] button[type=submit]');
    await shown('printer-dashboard');
    await waitFor('socket with the login token', () => (account.moonraker.socketCount > 0 ? true : undefined), 15_000);
  });

  test('signs in with an API key', async () => {
    await boot(`/printer/${printers[1]!.id}`);
    await shown('printer-sign-in');
    await waitFor('form enabled', async () => ((await app.run<boolean>(`return document.querySelector('input[name=apiKey]')?.disabled === false;`)) ? true : undefined));
    await type('input[name=apiKey]', keyed.moonraker.apiKey);
    await click('[data-testid="printer-sign-in"] button[type=submit]');
    await shown('printer-dashboard');
    await waitFor('socket with a one-shot token', () => (keyed.moonraker.socketCount > 0 ? true : undefined), 15_000);
  });
});
