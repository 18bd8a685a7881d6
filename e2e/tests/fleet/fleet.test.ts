// The fleet dashboard in the real window, signed in at the identity-provider
// fake: local printers live from Moonraker fakes on 127.0.33.x, hub devices
// from the hub fake, the dialogs on the tiles, the error screen with the
// mini-game, and adding printers by serial and by address.
// Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Hub } from '../../../testing/peers/hub/server.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { waitFor } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';

// A 48×48 picture of a violet part, the print's thumbnail.
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAARklEQVR4nO3OAQkAIAwAsIcQM9hJ7B9DU8ivDBZg0fooJdIHQkJCQtkDoZ9Dc+17hISEhISEhISEhISEhISEhIRKEHoudAAZ5R6eHbOF+wAAAABJRU5ErkJggg==';
const uuid = (n: number) => `00000000-0000-4000-8000-0000000000${String(n).padStart(2, '0')}`;
const local = (n: number, host: string, name: string) => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name,
  host,
  port: null,
  addedAt: `2026-01-0${n}T10:00:00.000Z`,
  catalogModelKey: null,
});

const catalog = {
  version: 2,
  vendors: [
    { key: 'kelvora', name: 'Kelvora' },
    { key: 'voron', name: 'Voron' },
  ],
  models: [
    { key: 'k1', vendor_key: 'kelvora', name: 'K1', aliases: ['k1c'], has_profile: true },
    { key: 'v24', vendor_key: 'voron', name: 'Voron 2.4', aliases: [] },
  ],
};

describe('fleet dashboard', () => {
  const printing = new FakePrinter({ host: '127.0.33.2', mode: 'open' });
  const idle = new FakePrinter({ host: '127.0.33.3', mode: 'open', companionTokens: [] });
  const manual = new FakePrinter({ host: '127.0.33.5', mode: 'open' });
  const keyed = new FakePrinter({ host: '127.0.33.6', mode: 'apiKey' });
  let hub: Hub;
  const suite = signedInSuite('fleet', [printing, idle, manual, keyed], (signIn) => {
    hub = signIn.hub;
    hub.devices.catalog = catalog;
    printing.moonraker.hostname = 'voron-printing';
    const k = printing.moonraker.klipper;
    k.putFile('gcodes', 'cube.gcode', 'G1 X10\n'.repeat(2000));
    k.putFile('gcodes', '.thumbs/cube-300x300.png', Buffer.from(PNG, 'base64'));
    k.set('print_stats', { state: 'printing', filename: 'cube.gcode', print_duration: 1260 });
    k.set('display_status', { progress: 0.437, message: null });
  });
  const withApp = suite.session;

  const hubLog = (method: string, path: string) => hub.log.filter((entry) => entry.method === method && entry.path === path);

  test('the list shows live local printers and hub devices, and acts on them', async () => {
    hub.devices.items = [
      {
        id: 41,
        printer_serial: 'KV-41',
        printer_name: 'Hub K1',
        is_activated: true,
        access: { status: 'ok' },
        vpn: { ip_address: '100.64.0.41', online: true },
        printer_model_key: 'k1',
      },
      { id: 42, printer_serial: 'KV-42', is_activated: true, access: { status: 'user_no_vpn_peer' }, vpn: { ip_address: '100.64.0.42', online: true } },
    ];
    const stored = [local(1, '127.0.33.2', 'Voron Printing'), local(2, '127.0.33.3', 'Voron Idle'), local(3, '127.0.33.4', 'Voron Silent')];
    await withApp({ 'kelvora:local-printers': JSON.stringify(stored), 'kelvora.workshop.view': 'list' }, async (page) => {
      await page.shows('Устройства (5)');
      await waitFor('the printing tile', async () => ((await page.tile(`local:${uuid(1)}`)).includes('44%') ? true : undefined), 20_000);
      // With WebGL2 (the view toggle shows) the tile shows the print's miniature, here its
      // thumbnail, and large digits; without, the badge carries the percentage.
      const webgl = await page.run<boolean>('return !!document.querySelector("[data-testid=view-toggle]");');
      if (webgl) {
        await waitFor('the thumbnail', () =>
          page
            .run<string | null>('return document.querySelector(`[data-printer-id="${args[0]}"] [data-testid=bed-miniature]`)?.dataset.status ?? null;', `local:${uuid(1)}`)
            .then((s) => (s === 'thumbnail' ? true : undefined)),
        );
        assert.equal(await page.testId('tile-percent'), '44%');
        // The tile reports the thumbnail once it sets the picture; the picture decodes after.
        const width = await waitFor('the thumbnail decoded', () =>
          page
            .run<number | null>('const img = document.querySelector("[data-testid=bed-miniature] img"); return img?.complete ? img.naturalWidth : null;')
            .then((w) => w ?? undefined),
        );
        assert.equal(width, 48);
      }
      const printingTile = await page.tile(`local:${uuid(1)}`);
      if (!webgl) assert.match(printingTile, /Печать · 44%/);
      assert.match(printingTile, /cube\.gcode/);
      assert.equal(await page.run('return document.querySelector(`[data-printer-id="${args[0]}"] [role=progressbar]`)?.getAttribute("aria-valuenow");', `local:${uuid(1)}`), '44');
      await waitFor(
        'idle and silent',
        async () => {
          const [ready, silent] = [await page.tile(`local:${uuid(2)}`), await page.tile(`local:${uuid(3)}`)];
          return ready.includes('Готов') && silent.includes('Не отвечает') ? true : undefined;
        },
        30_000,
      );
      assert.match(await page.tile(`local:${uuid(2)}`), /Quorvane/);
      const hubTile = await page.tile('41');
      assert.match(hubTile, /Нужен VPN/);
      assert.match(hubTile, /Kelvora · K1/);
      const fixTile = await page.tile('42');
      assert.match(fixTile, /Не зарегистрирован/);
      assert.match(fixTile, /Исправить подключение/);
      await page.testId('vpn-banner');
      const devices = hubLog('GET', '/api/v1/devices')[0]!;
      assert.equal(devices.headers['x-app-source'], 'KelvoraHub');
      assert.match(String(devices.headers['user-agent']), /^KelvoraHub\/1\.0 \(.+\)$/);
      await page.screenshot('dashboard-list');
      await page.run('document.querySelector("[data-testid=vpn-banner]").scrollIntoView(); return null;');
      await page.screenshot('dashboard-vpn-banner');

      // The snapshot of the local printers reaches the hub once; an unchanged list sends nothing more.
      await waitFor('the stats snapshot', () => (hub.devices.snapshots.length ? true : undefined), 15_000);
      const snapshot = hub.devices.snapshots[0] as { install_id: string; app_version: string };
      assert.deepEqual(snapshot, {
        install_id: snapshot.install_id,
        app: 'hub',
        app_version: snapshot.app_version,
        printers: [1, 2, 3].map((n) => ({
          client_id: uuid(n),
          kind: 'klipper',
          connection: 'lan',
          model_key: null,
          model_name: null,
          model_source: null,
          hub_device_id: null,
          added_at: `2026-01-0${n}T10:00:00.000Z`,
        })),
      });

      // Changes of the list that leave the snapshot as it was (the companion card written at
      // start, the rename below) send nothing more: each send hashes the snapshot first, and
      // the next snapshot the hub sees is the one after the deletion further on.
      await page.run(
        `const digest = crypto.subtle.digest.bind(crypto.subtle);
         window.__snapshotHashes = 0;
         crypto.subtle.digest = (...args) => { window.__snapshotHashes += 1; return digest(...args); };
         return null;`,
      );

      // Rename a local printer.
      await page.click(`[data-printer-id="local:${uuid(2)}"] [data-testid=tile-rename]`);
      await page.testId('rename-dialog');
      await page.type('[data-testid=rename-dialog] input', '   ');
      await page.press('Сохранить');
      await page.shows('Введите имя.');
      await page.type('[data-testid=rename-dialog] input', 'Voron Ready');
      await page.screenshot('rename');
      await page.press('Сохранить');
      await waitFor('renamed', async () => ((await page.tile(`local:${uuid(2)}`)).includes('Voron Ready') ? true : undefined));
      await waitFor('a send after the rename', async () => ((await page.run<number>('return window.__snapshotHashes;')) > 0 ? true : undefined), 15_000);

      // The hub model dialog: a 403 keeps it open with its text.
      hub.devices.scripted.set('model', { status: 403, body: '{"detail":"forbidden"}' });
      await page.click('[data-printer-id="41"] [data-testid=tile-model]');
      await page.testId('model-dialog');
      await page.click('[data-testid=model-dialog] [data-model-key=v24]');
      await page.click('[data-testid=model-save]');
      await page.shows('Этой учётной записи нельзя менять модель принтера');
      await page.screenshot('model-dialog');
      assert.deepEqual(hubLog('PATCH', '/api/v1/devices/41/model')[0]!.json, { printer_model_key: 'v24' });
      await page.press('Отмена');

      // Pairing: 429 first, then a pending answer stores the token.
      idle.pairReplies.push({ status: 429, body: {} });
      idle.pairing.pending = true;
      await page.click(`[data-printer-id="local:${uuid(2)}"] [data-testid=tile-pair]`);
      await page.testId('pair-dialog');
      await page.type('[data-testid=pair-code]', '24a6810');
      assert.equal(await page.run('return document.querySelector("[data-testid=pair-code]").value;'), '246810');
      await page.screenshot('pair');
      await page.click('[data-testid=pair-submit]');
      await page.shows('Слишком часто');
      await page.click('[data-testid=pair-submit]');
      await page.testId('pair-pending');
      await page.screenshot('pair-pending');
      assert.deepEqual(idle.pairRequests.at(-1), { code: '246810', device_name: 'KelvoraHub (Linux x86_64)' });
      const token = await page.run<string | null>(`${call} return (await call('plugin:auth|get_paired_token', { printerId: args[0] })).json;`, `local:${uuid(2)}`);
      assert.equal(typeof token, 'string');
      await page.press('Понятно');

      // Delete the silent local printer and a hub device.
      await page.click(`[data-printer-id="local:${uuid(3)}"] [data-testid=tile-delete]`);
      await page.press('Удалить принтер');
      await page.gone('Voron Silent');
      await page.click('[data-printer-id="42"] [data-testid=tile-delete]');
      await page.press('Удалить принтер');
      await page.gone('KV-42');
      assert.equal(hubLog('DELETE', '/api/v1/devices/42').length, 1);
      const stored = JSON.parse(await page.run<string>('return localStorage.getItem("kelvora:local-printers");'));
      assert.deepEqual(
        stored.map((p: { name: string }) => p.name),
        ['Voron Printing', 'Voron Ready'],
      );
      await waitFor('the snapshot after the deletion', () => (hub.devices.snapshots.length > 1 ? true : undefined), 15_000);
      assert.deepEqual(
        hub.devices.snapshots.map((sent) => (sent as { printers: { client_id: string }[] }).printers.map((p) => p.client_id)),
        [
          [uuid(1), uuid(2), uuid(3)],
          [uuid(1), uuid(2)],
        ],
        'an unchanged snapshot was sent again',
      );
    });
  });

  test('a hub failure with nothing local shows the error screen and the runner', async () => {
    hub.devices.items = [];
    hub.devices.scripted.set('list', { status: 500, body: '' });
    await withApp({ 'kelvora.workshop.view': 'list' }, async (page) => {
      await page.testId('dashboard-error');
      await page.shows('HTTP 500');
      await page.testId('extruder-runner');
      await page.click('[data-testid=extruder-runner]');
      await page.run('document.querySelector("[data-testid=extruder-runner]").focus(); return null;');
      await suite.app.client.performActions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: ' ' },
            { type: 'keyUp', value: ' ' },
          ],
        },
      ]);
      await waitFor('running', async () =>
        (await page.run<string>('return document.querySelector("[data-testid=extruder-runner]").dataset.phase;')) === 'running' ? true : undefined,
      );
      await new Promise((r) => setTimeout(r, 1500));
      await page.screenshot('dashboard-error-runner');
      await waitFor(
        'the game to end',
        async () => ((await page.run<string>('return document.querySelector("[data-testid=extruder-runner]").dataset.phase;')) === 'over' ? true : undefined),
        60_000,
      );
      const best = Number(await page.run<string>('return localStorage.getItem("kelvora.errorRunner.best");'));
      assert.ok(best > 0, `best ${best}`);

      // Retry with an empty list: the empty screen; with a slow list, the skeletons.
      hub.devices.gate.close();
      await page.click('[data-testid=dashboard-error] > button');
      await page.testId('dashboard-skeletons');
      await page.screenshot('dashboard-loading');
      hub.devices.gate.open();
      await page.testId('dashboard-empty', 15_000);
      await page.screenshot('dashboard-empty');
    });
  });

  test('adds printers by serial and by address', async () => {
    hub.devices.items = [];
    hub.devices.serials.set('KV-NEW', { device_id: 77, is_activated: false });
    hub.devices.serials.set('KV-OWNED', { device_id: 78, is_activated: true });
    await withApp({ 'kelvora.workshop.view': 'list' }, async (page) => {
      await page.testId('dashboard-empty');
      await page.press('Добавить принтер');
      await page.testId('add-choice');
      await page.screenshot('add-choice');

      await page.click('[data-testid=choice-cloud]');
      await page.type('input[name=serial]', 'kv-new ');
      await page.screenshot('add-serial');
      await page.click('[data-testid=serial-submit]');
      await page.testId('add-activate');
      assert.deepEqual(hubLog('POST', '/api/v1/devices/register-by-serial').at(-1)!.json, { printer_serial: 'KV-NEW' });
      await page.screenshot('add-activate');
      const loads = hubLog('GET', '/api/v1/devices').length;
      await page.click('[data-testid=activate-submit]');
      await page.testId('add-success');
      await page.screenshot('add-success');
      assert.deepEqual(hubLog('POST', '/api/v1/devices/77/activate')[0]!.json, { printer_serial: 'KV-NEW' });
      await page.shows('Устройства (1)', 10_000);
      assert.ok(hubLog('GET', '/api/v1/devices').length > loads);

      await page.click('[data-testid=add-printer-tile]');
      await page.click('[data-testid=choice-cloud]');
      await page.type('input[name=serial]', 'KV-OWNED');
      await page.click('[data-testid=serial-submit]');
      await page.testId('add-otp');
      await page.type('input[name=otp]', '123456');
      await page.screenshot('add-otp');
      await page.click('[data-testid=otp-submit]');
      await page.testId('add-success');
      assert.deepEqual(hubLog('POST', '/api/v1/devices/verify-otp')[0]!.json, { otp_code: '123456' });
      await page.gone('Принтер успешно подключен!', 10_000);

      hub.devices.scripted.set('register', { status: 409, body: '{"detail":"already registered"}' });
      await page.click('[data-testid=add-printer-tile]');
      await page.click('[data-testid=choice-cloud]');
      await page.type('input[name=serial]', 'KV-41');
      await page.click('[data-testid=serial-submit]');
      await page.shows('already registered');
      await page.press('Назад');

      // By address: this machine has no private subnet, so the scan gives way to the form.
      const addresses = await page.run<string[]>(`${call} return (await call('local_ipv4_addresses', {})).json;`);
      if (addresses.length) {
        console.log(`skipping the address steps: this machine has private addresses ${addresses.join(', ')}`);
        return;
      }
      await page.click('[data-testid=choice-local]');
      await page.testId('add-manual');
      await page.shows('Автопоиск в этой сети недоступен');
      await page.screenshot('add-manual');
      await page.type('input[name=printer-name]', 'Bench Voron');
      await page.type('input[name=printer-host]', '127.0.33.5');
      await page.click('[data-testid=manual-submit]');
      await page.testId('add-local-success');
      await page.press('Готово');
      await page.shows('Bench Voron');

      // With the printer gone, any request would end in "unreachable": the duplicate is found without one.
      await manual.stop();
      await page.click('[data-testid=add-printer-tile]');
      await page.click('[data-testid=choice-local]');
      await page.type('input[name=printer-host]', 'http://127.0.33.5/');
      await page.click('[data-testid=manual-submit]');
      await page.shows('Принтер с таким адресом уже добавлен.');

      await page.type('input[name=printer-host]', '127.0.33.6');
      await page.click('[data-testid=manual-submit]');
      await page.testId('add-credentials');
      await page.screenshot('add-credentials');
      await page.type('[data-testid=add-credentials] input[name=apiKey]', keyed.moonraker.apiKey);
      await page.press('Подключиться', '[data-testid=add-credentials] button');
      await page.testId('add-local-success');
      await page.press('Готово');
      const credentials = JSON.parse(await page.run<string>(`${call} return (await call('load_printer_credentials', {})).json;`));
      assert.deepEqual(Object.values(credentials), [{ kind: 'apiKey', apiKey: keyed.moonraker.apiKey }]);
    });
  });
});
