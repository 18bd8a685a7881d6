// The printer page against fake printers (open, API key, account) on their own
// loopback addresses: the entry screens, sign-in, pushed status, the Klipper
// banner and restart, and a socket that drops. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../testing/peers/moonraker/printer.ts';
import { startApp, unlockKeyring, waitFor, type App } from './harness.ts';

const artifacts = join(import.meta.dirname, 'artifacts');

const record = (host: string, name: string) => ({
  source: 'local',
  id: `local:0000000${host.split('.').pop()}-2b3d-4c5e-8f90-1a2b3c4d5e6f`,
  name,
  host,
  port: null,
  addedAt: '2026-01-01T10:00:00.000Z',
  catalogModelKey: null,
});

describe('printer page', () => {
  let app: App;
  const open = new FakePrinter({ host: '127.0.0.2', mode: 'open' });
  const keyed = new FakePrinter({ host: '127.0.0.3', mode: 'apiKey' });
  const account = new FakePrinter({ host: '127.0.0.4', mode: 'account' });
  const printers = [record('127.0.0.2', 'Voron Open'), record('127.0.0.3', 'Voron Key'), record('127.0.0.4', 'Voron Account')];

  // Stores the printers and reloads at `path`. The first page may still be routing to the
  // sign-in page when the address is set, so the reload is repeated until it lands there.
  async function boot(path: string): Promise<void> {
    for (let attempt = 0; ; attempt += 1) {
      await app.client.executeScript(
        `localStorage.clear();
         localStorage.setItem('kelvora:local-printers', arguments[0]);
         history.replaceState(null, '', '#' + arguments[1]);`,
        [JSON.stringify(printers), path],
      );
      await app.client.refresh();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const hash = await app.client.executeScript('return location.hash', []);
      if (hash === `#${path}` || attempt === 3) return;
    }
  }

  async function shown(testId: string, timeoutMs = 20_000): Promise<string> {
    return app.run<string>(
      `const deadline = Date.now() + ${timeoutMs};
       for (;;) {
         const node = document.querySelector('[data-testid="' + args[0] + '"]');
         if (node) {
           await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
           return node.innerText;
         }
         if (Date.now() > deadline) throw new Error(args[0] + ' not shown: ' + document.body.innerText);
         await new Promise((r) => setTimeout(r, 50));
       }`,
      testId,
    );
  }

  const text = (testId: string) => app.run<string>(`return document.querySelector('[data-testid="' + args[0] + '"]')?.innerText ?? '';`, testId);

  async function element(css: string): Promise<string> {
    const found = (await app.client.findElement('css selector', css)) as Record<string, string>;
    return Object.values(found)[0]!;
  }

  async function type(css: string, value: string): Promise<void> {
    // Replace the value as typing would, so that the page's input handlers see it.
    await app.run(
      `const input = document.querySelector(args[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, args[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      css,
      value,
    );
  }

  async function click(css: string): Promise<void> {
    await app.client.elementClick(await element(css));
  }

  async function screenshot(name: string): Promise<void> {
    // Let entry animations of the newest elements finish.
    await new Promise((resolve) => setTimeout(resolve, 600));
    writeFileSync(join(artifacts, `${name}.png`), Buffer.from(await app.client.takeScreenshot(), 'base64'));
  }

  const clickText = (css: string, label: string) =>
    app.run(
      `const button = [...document.querySelectorAll(args[0])].find((node) => node.textContent.trim() === args[1]);
       if (!button) throw new Error('no ' + args[1]);
       button.click();`,
      css,
      label,
    );

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    // Printer credentials are sealed under a key in the Secret Service: an unlocked keyring on this
    // session bus whose files outlive this file (a later test's keyring must not find them gone).
    unlockKeyring();
    await Promise.all([open.start(), keyed.start(), account.start()]);
    app = await startApp();
  });
  after(async () => {
    await app?.close();
    await Promise.all([open.stop(), keyed.stop(), account.stop()]);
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
    await waitFor('pushed bed temperature', async () => ((await text('heater-heater_bed')).includes('36.0 / 60 °C') ? true : undefined));
    await screenshot('printer-dashboard');

    open.moonraker.klipper.shutdown('MCU \'mcu\' shutdown: Timer too close');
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
    await waitFor('resubscription', () =>
      open.moonraker.calls.slice(before).some((call) => call.path === 'printer.objects.subscribe') ? true : undefined,
    15_000);
    open.moonraker.klipper.set('extruder', { temperature: 123.4 });
    await waitFor('pushed after reconnect', async () => ((await text('heater-extruder')).includes('123.4') ? true : undefined));
  });

  test('turns a "!!" console line into a chip', async () => {
    await boot(`/printer/${printers[0]!.id}`);
    await shown('printer-dashboard');
    await waitFor('socket', () => (open.moonraker.socketCount > 0 ? true : undefined), 15_000);
    open.moonraker.klipper.respond('!! Move out of range: 0.000 0.000 310.000 [0.000]');
    assert.match(await shown('alert-chip'), /Ошибка Klipper/);
    await click('[data-testid="alert-chip"] button');
    assert.match(await text('alert-chip'), /Move out of range/);
    await screenshot('printer-alert-chip');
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
    await waitFor('form enabled', async () => ((await app.run<boolean>(`return !document.querySelector('input[name=username]').disabled;`)) ? true : undefined));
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
    await waitFor('form enabled', async () => ((await app.run<boolean>(`return !document.querySelector('input[name=apiKey]').disabled;`)) ? true : undefined));
    await type('input[name=apiKey]', keyed.moonraker.apiKey);
    await click('[data-testid="printer-sign-in"] button[type=submit]');
    await shown('printer-dashboard');
    await waitFor('socket with a one-shot token', () => (keyed.moonraker.socketCount > 0 ? true : undefined), 15_000);
  });
});
