// Reelmark runs in the real window against a fake Reelmark printer on
// 127.0.40.x: runs the printer started without the page are adopted at page
// open and finished by the page whatever tab is open.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../testing/peers/moonraker/printer.ts';
import { Reelmark } from '../testing/peers/moonraker/reelmark.ts';
import { startApp, unlockKeyring, waitFor, type App } from './harness.ts';
import { artifacts, localRecord, printerWindow } from './printerWindow.ts';

describe('Reelmark runs', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const printer = new FakePrinter({ host: '127.0.40.2', mode: 'open', tickMs: 500 });
  const klipper = printer.moonraker.klipper;
  const reelmark = new Reelmark(klipper);
  const printers = [localRecord('127.0.40.2', 'Reelmark Bench')];
  const path = (tab = '') => `/printer/${printers[0]!.id}${tab}`;

  const linesSince = (start: number) => klipper.received.slice(start);

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    unlockKeyring();
    await printer.start();
    app = await startApp();
    page = printerWindow(app);
  });
  after(async () => {
    await app?.close();
    await printer.stop();
  });

  test('adopts a feed and an eject the printer runs at page open and finishes them on another tab', async () => {
    reelmark.stalled = true;
    klipper.runScript('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=220\nSET_HEATER_TEMPERATURE HEATER=extruder1 TARGET=240');
    reelmark.filamentAtInlet(1);
    klipper.runScript('PLACE_SPOOL_1\nACTIVATE_EXTRUDER EXTRUDER=extruder\nCHOOSE_SPOOL_1');
    klipper.runScript(`SAVE_VARIABLE VARIABLE=loaded_3 VALUE=1\nSAVE_VARIABLE VARIABLE=need_to_eject_spool_3 VALUE=1\nSAVE_VARIABLE VARIABLE=spool_1_material VALUE='"PETG"'`);
    const start = klipper.received.length;

    await page.boot(printers, path('/console'));
    await page.shown('printer-page');
    await waitFor('socket', () => (printer.moonraker.socketCount > 0 ? true : undefined), 15_000);
    await waitFor('Reelmark tab', async () => ((await page.text('printer-tabs')).includes('Reelmark') ? true : undefined), 15_000);
    await page.screenshot('reelmark-adopted');
    // Both runs are adopted at the first status pushes; nothing moves while the motors stall.
    await new Promise((resolve) => setTimeout(resolve, 4000));
    assert.ok(!linesSince(start).some((line) => line.endsWith('TARGET=0')));
    reelmark.stalled = false;

    // The eject on the second extruder ends and its heater is turned off.
    await waitFor('eject finished', () => (linesSince(start).includes('SET_HEATER_TEMPERATURE HEATER=extruder1 TARGET=0') ? true : undefined), 20_000);
    await waitFor('load finished', () => (linesSince(start).includes('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=0') ? true : undefined), 20_000);
    assert.equal(klipper.variables.loaded_1, 1);
    // The page sent no macro of its own for the adopted runs.
    assert.deepEqual(
      linesSince(start).filter((line) => /SPOOL_\d/.test(line)),
      [],
    );
  });
});
