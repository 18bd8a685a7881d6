// The workshop's printer actions in the real window against Moonraker fakes
// on 127.0.53.x: cancel and restart then "Start again" restarts the file, a
// refused command and a vanished file show their notices, a restart with a
// hot bed opens the printer page, and signed in with
// a company "Good" on an awaiting printer posts the bed clear to the hub fake.
// Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { waitFor } from '../../harness/harness.ts';
import { localRecord } from '../../harness/printerWindow.ts';
import { confirmPress, pressKey, ringItems, settled, tagState } from '../../harness/workshopPage.ts';

describe('workshop printer actions', () => {
  const voron = new FakePrinter({ host: '127.0.53.2', mode: 'open' });
  const cabinet = new FakePrinter({ host: '127.0.53.3', mode: 'open' });
  const sensed = new FakePrinter({ host: '127.0.53.4', mode: 'open' });
  const blind = new FakePrinter({ host: '127.0.53.5', mode: 'open' });
  const worker = new FakePrinter({ host: '127.0.53.6', mode: 'open' });
  const broken = new FakePrinter({ host: '127.0.53.7', mode: 'open' });
  const fakes = [voron, cabinet, sensed, blind, worker, broken];

  const suite = signedInSuite('workshop-actions', fakes, () => {
    const k = voron.moonraker.klipper;
    k.putFile('gcodes', 'bracket.gcode', 'G1 X10\n'.repeat(400));
    k.startPrint('bracket.gcode');
    k.set('display_status', { progress: 0.3, message: null });
    const c = cabinet.moonraker.klipper;
    c.putFile('gcodes', 'hook.gcode', 'G1 X5\n'.repeat(100));
    const now = Date.now() / 1000;
    c.history.unshift({
      job_id: '000001',
      filename: 'hook.gcode',
      status: 'completed',
      start_time: now - 900,
      end_time: now - 300,
      total_duration: 600,
      print_duration: 600,
      filament_used: 100,
      metadata: {},
      exists: true,
    });
    broken.moonraker.klipper.set('heater_bed', { temperature: 55, target: 0 });
    broken.moonraker.klipper.shutdown('Lost communication with MCU');
  });

  const start = (printers: unknown[], body: (page: Page) => Promise<void>) => suite.session({ 'kelvora:local-printers': JSON.stringify(printers) }, body);
  const idOf = (host: string) => localRecord(host, '').id;
  const stateIs = (page: Page, host: string, state: string) => waitFor(`${host} ${state}`, async () => ((await tagState(page, idOf(host))) === state ? true : undefined), 40_000);
  /** Flies to the printer and opens its ring, then waits for the wanted items. */
  const openRing = async (page: Page, host: string, items: string) => {
    if (await page.run<boolean>('return !!document.querySelector("[data-testid=ring-menu]");')) await pressKey(page, 'Escape');
    await page.click(`[data-testid="workshop-tag-${idOf(host)}"]`);
    await waitFor('the dock', async () =>
      (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === idOf(host) ? true : undefined,
    );
    await settled(page);
    await pressKey(page, 'Enter');
    await waitFor(`ring items ${items}`, async () => ((await ringItems(page)).join(' ') === items ? true : undefined), 20_000);
  };
  /** A danger item of the ring: two presses 400 ms apart. */
  const confirmRing = (page: Page, id: string) => confirmPress(page, `ring-${id}`);
  const notices = (page: Page) => page.run<string>('return [...document.querySelectorAll("[data-testid=workshop-notices] [role=alert]")].map((n) => n.innerText).join("\\n");');

  test('cancel and restart, start again, and the notices of a refusal and a vanished file', async () => {
    await start([localRecord('127.0.53.2', 'Voron'), localRecord('127.0.53.3', 'Cabinet'), localRecord('127.0.53.7', 'Broken')], async (page) => {
      await page.testId('workshop-home', 30_000);
      await stateIs(page, '127.0.53.2', 'printing');
      await openRing(page, '127.0.53.2', 'pause zOffset open recancel cancel');
      await page.screenshot('workshop-actions-ring-printing');

      // Cancel and restart: the print stops and its file is remembered for "Start again".
      await confirmRing(page, 'recancel');
      await waitFor('the print cancelled', () => (voron.moonraker.klipper.objects.print_stats?.state === 'cancelled' ? true : undefined), 15_000);
      await stateIs(page, '127.0.53.2', 'idle');
      await openRing(page, '127.0.53.2', 'restartFile newPrint open moveAxes more');
      await page.shows('Запустить заново');
      await page.screenshot('workshop-actions-ring-restart');
      await page.click('[data-testid=ring-restartFile]');
      await waitFor('the file started again', () => (voron.moonraker.klipper.objects.print_stats?.state === 'printing' ? true : undefined), 15_000);
      assert.equal(voron.moonraker.klipper.objects.print_stats?.filename, 'bracket.gcode');
      assert.ok(voron.moonraker.calls.some((call) => call.method === 'POST' && call.path === '/printer/print/start?filename=bracket.gcode'));

      // A refused pause says so in the printer's words.
      await stateIs(page, '127.0.53.2', 'printing');
      voron.moonraker.faults = { refuse: { path: '/printer/print/pause', code: 400, message: 'Pause macro refused\nsecond line' } };
      await openRing(page, '127.0.53.2', 'pause zOffset open recancel cancel');
      await page.click('[data-testid=ring-pause]');
      await waitFor('the refusal notice', async () => ((await notices(page)).includes('Voron: Klipper: Pause macro refused') ? true : undefined));
      assert.doesNotMatch(await notices(page), /second line/);
      voron.moonraker.faults = {};

      // The idle printer offers to repeat its last file; once the file is gone the press says so.
      await openRing(page, '127.0.53.3', 'repeat newPrint open moveAxes more');
      await page.click('[data-testid=ring-more]');
      await waitFor('the more items', async () => ((await ringItems(page)).join(' ') === 'diagnostics rename model back pair remoteAccess delete' ? true : undefined));
      await settled(page);
      await page.screenshot('workshop-actions-ring-more');
      await page.click('[data-testid=ring-back]');
      cabinet.moonraker.klipper.history[0]!.exists = false;
      await page.click('[data-testid=ring-repeat]');
      await waitFor('the no-file notice', async () => ((await notices(page)).includes('Cabinet: в истории нет файла для повтора.') ? true : undefined));
      assert.ok(!cabinet.moonraker.calls.some((call) => call.path.startsWith('/printer/print/start')));
      await settled(page);
      await page.screenshot('workshop-actions-notices');

      // Restarting Klipper with the bed at 55 °C belongs to the printer page: it opens, nothing is sent.
      await stateIs(page, '127.0.53.7', 'error');
      await openRing(page, '127.0.53.7', 'whatHappened console restart more');
      await confirmRing(page, 'restart');
      await waitFor('the printer page', async () =>
        (await page.run<string>('return location.hash;')) === `#/printer/${encodeURIComponent(idOf('127.0.53.7'))}` ? true : undefined,
      );
      assert.ok(!broken.moonraker.calls.some((call) => call.path.startsWith('/printer/firmware_restart')));
      assert.equal(broken.moonraker.klipper.state, 'shutdown');
    });
  });

  test('signed in with a company, "Good" clears a sensed bed and opens the dialog for the other', async () => {
    suite.signIn.idp.users.get('ann')!.groups = ['company:7'];
    const p = suite.signIn.hub.production;
    const order = p.addOrder({ queue_id: 'fleet', name: 'Bracket', quantity: 2 });
    for (const device of [201, 202]) {
      p.addDevice({ device_id: device, participating: true });
      p.lease(device, order.order_id);
      p.finish(device, 'good', 12);
    }
    p.devices.get(201)!.last_poll_slots = [{ slot: '0', material_type: 'PLA', color: '#FF0000', catalog_key: null }];
    p.devices.get(202)!.last_poll_slots = [];
    p.addDevice({ device_id: 203, participating: true });
    const linked = (host: string, name: string, device: number) => localRecord(host, name, { port: 7125, hubDeviceId: device, channel: 'lan', hubAccountSub: 'ann' });
    await start([linked('127.0.53.4', 'Sensed', 201), linked('127.0.53.5', 'Blind', 202), linked('127.0.53.6', 'Worker', 203)], async (page) => {
      await page.testId('workshop-home', 30_000);
      await stateIs(page, '127.0.53.4', 'awaiting');
      await openRing(page, '127.0.53.4', 'good scrap open more');
      await page.screenshot('workshop-actions-ring-awaiting');
      await page.click('[data-testid=ring-good]');
      const cleared = await waitFor(
        'the bed clear',
        () => suite.signIn.hub.log.find((entry) => entry.method === 'POST' && entry.path.endsWith('/devices/201/bed-clear')) ?? undefined,
        15_000,
      );
      assert.deepEqual(cleared.json, { verdict: 'good', scrap_reason: null, scrap_note: null, slots: null });
      assert.equal(p.devices.get(201)!.bed_state, 'clear');

      await stateIs(page, '127.0.53.5', 'awaiting');
      await openRing(page, '127.0.53.5', 'good scrap open more');
      await page.click('[data-testid=ring-good]');
      await page.testId('bed-dialog');
      await page.screenshot('workshop-actions-bed-dialog');
      assert.ok(!suite.signIn.hub.log.some((entry) => entry.path.endsWith('/devices/202/bed-clear')));
      await page.press('Отмена', '[data-testid=bed-dialog] button');
      await waitFor('the bed dialog closed', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=bed-dialog]");')) ? true : undefined));

      // A printer the server gives its work: no repeat, and "New print" opens the print dialog.
      await stateIs(page, '127.0.53.6', 'idle');
      await openRing(page, '127.0.53.6', 'newPrint open moveAxes more');
      await page.click('[data-testid=ring-newPrint]');
      await page.testId('print-dialog');
      await page.screenshot('workshop-actions-print-dialog');
    });
  });
});
