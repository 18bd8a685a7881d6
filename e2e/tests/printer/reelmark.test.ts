// Reelmark runs in the real window against a fake Reelmark printer on
// 127.0.40.x: runs the printer started without the page are adopted at page
// open and finished by the page whatever tab is open.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { QidiBox } from '../../../testing/peers/moonraker/qidiBox.ts';
import { Reelmark } from '../../../testing/peers/moonraker/reelmark.ts';
import { startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { pageOf } from '../../harness/windowPage.ts';
import { reelmarkWindow } from '../../harness/reelmarkWindow.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

describe('Reelmark runs', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const printer = new FakePrinter({ host: '127.0.40.2', mode: 'open', tickMs: 500 });
  const klipper = printer.moonraker.klipper;
  const reelmark = new Reelmark(klipper);
  const qidiPrinter = new FakePrinter({ host: '127.0.40.3', mode: 'open', tickMs: 500 });
  const qidiKlipper = qidiPrinter.moonraker.klipper;
  // Slot 2 has no tool number in the box's map.
  new QidiBox(qidiKlipper, [{ present: true, material: 'PLA', color: '#ff0000' }, { present: true, material: 'PETG', color: 'blue' }, { present: false }, { present: false }], {
    slot0: 3,
    slot1: 0,
  });
  // Its macros activate an extruder the printer does not have, so the built-in layout is shown.
  const oddPrinter = new FakePrinter({ host: '127.0.40.4', mode: 'open' });
  new Reelmark(oddPrinter.moonraker.klipper, { macroExtruder: () => 'extruder7' });
  const printers = [localRecord('127.0.40.2', 'Reelmark Bench'), localRecord('127.0.40.3', 'QIDI Bench'), localRecord('127.0.40.4', 'Odd Bench')];
  const path = (tab = '', index = 0) => `/printer/${printers[index]!.id}${tab}`;

  const linesSince = (start: number) => klipper.received.slice(start);
  let rm: ReturnType<typeof reelmarkWindow>;
  /** Switches tabs inside the page (no reload, so the page's runs stay). */
  const openTab = (tab: string) => app.run(`location.hash = '#' + args[0];`, path(tab));

  before(async () => {
    await unlockKeyring();
    await Promise.all([printer.start(), qidiPrinter.start(), oddPrinter.start()]);
    app = await startApp();
    page = printerWindow(app);
    rm = reelmarkWindow(app, page);
  });
  after(async () => {
    await app?.close();
    await Promise.all([printer.stop(), qidiPrinter.stop(), oddPrinter.stop()]);
  });
  // Each test starts from an empty changer and sets up the spools it needs.
  beforeEach(() => reelmark.reset());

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
    // The detected system names its tab (in the sidebar).
    await waitFor('Reelmark tab', async () => ((await app.run<string>('return document.body.innerText;')).includes('Reelmark') ? true : undefined), 15_000);
    await page.screenshot('reelmark-adopted');
    // Both runs are adopted at the first status pushes; nothing moves while the motors stall.
    // The drivers keep polling the save variables: a third poll comes after the page has read
    // the stalled state twice and acted on it.
    const polls = () => printer.moonraker.calls.filter((call) => call.path.startsWith('/printer/objects/query?') && call.path.includes('save_variables')).length;
    const polled = polls();
    await waitFor('three more polls of the save variables', () => (polls() >= polled + 3 ? true : undefined), 20_000);
    assert.deepEqual(
      linesSince(start).filter((line) => line.endsWith('TARGET=0')),
      [],
      'a heater was turned off while the motors stall',
    );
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

  const holdAt = (heater: string, temperature: number) => klipper.set(heater, { temperature });

  test('loads slot A from the dialog and goes on while another tab is open', async () => {
    reelmark.stalled = true;
    reelmark.filamentAtInlet(1, false);
    klipper.runScript('SAVE_VARIABLE VARIABLE=loaded_1 VALUE=0\nSAVE_VARIABLE VARIABLE=choose_spool_1_at_head VALUE=0');
    await rm.openReelmark(printers, path('/reelmark'));
    const start = klipper.received.length;
    await rm.slotAction('A', 'load');
    await page.shown('run-dialog');
    await rm.chooseByHand('PETG');
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="load-temp"]').value;`), '230');
    await page.click('[data-testid="run-start"]');
    await rm.atStage('insert');
    await waitFor('spool record', () => (klipper.variables.spool_1_temp === 230 ? true : undefined));
    assert.deepEqual(linesSince(start).slice(0, 2), ['SET_HEATER_TEMPERATURE HEATER=extruder TARGET=230', `SAVE_VARIABLE VARIABLE=spool_1_material VALUE='"PETG"'`]);
    assert.equal(klipper.variables.spool_1_material, 'PETG');
    assert.deepEqual([klipper.variables.spool_1_total_g, klipper.variables.spool_1_color_hex, klipper.variables.spool_1_density], [1000, 'f5f5f4', 0]);

    reelmark.filamentAtInlet(1);
    await rm.atStage('heating');
    holdAt('extruder', 230);
    await rm.atStage('toHead');
    klipper.tick();
    await page.screenshot('load-feeding');

    // Another tab: the run goes on without the dialog.
    await openTab('/console');
    await page.shown('tab-console');
    reelmark.stalled = false;
    await waitFor('loaded', () => (klipper.variables.loaded_1 === 1 ? true : undefined), 20_000);
    await openTab('/reelmark');
    await page.shown('reelmark-tab');
    // With its dialog closed the loaded run finishes without a purge and turns the nozzle off.
    await waitFor('heater off', () => (linesSince(start).includes('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=0') ? true : undefined), 20_000);
    assert.deepEqual(
      linesSince(start).filter((line) => /SPOOL_1|EXTRUDER=|G1 E|M83/.test(line)),
      ['PLACE_SPOOL_1', 'ACTIVATE_EXTRUDER EXTRUDER=extruder', 'CHOOSE_SPOOL_1'],
    );
    await waitFor('slot A loaded', async () =>
      (await app.run<string>(`return document.querySelector('[data-testid="slot-card-A"]').dataset.kind;`)) === 'loaded' ? true : undefined,
    );
    await page.screenshot('reelmark-map-machine');
  });

  test('holds the purge while the dialog is open and finishes it from the dialog', async () => {
    // Slot A holds PETG recorded at 230 °C: its unload heats to that.
    reelmark.loadedAtHead(1);
    klipper.runScript(`SAVE_VARIABLE VARIABLE=spool_1_material VALUE='"PETG"'\nSAVE_VARIABLE VARIABLE=spool_1_temp VALUE=230\nSAVE_VARIABLE VARIABLE=preloaded_2 VALUE=1`);
    await rm.openReelmark(printers, path('/reelmark'));
    // Slot A occupies the head of the shared extruder.
    await rm.slotAction('B', 'load');
    assert.match(await page.shown('run-blocker'), /Катушка A занимает голову/);
    await page.screenshot('load-blocked');
    await page.clickText('[data-testid="run-blocker"] button', 'Выгрузить катушку A');
    await page.shown('run-start');
    const start = klipper.received.length;
    await page.click('[data-testid="run-start"]');
    holdAt('extruder', 230);
    await rm.atStage('ejecting');
    await waitFor('ejected', () => (klipper.variables.need_to_eject_spool_1 === 0 ? true : undefined), 20_000);
    await rm.atStage('done');
    await page.screenshot('unload-done');
    const heaterLines = () => linesSince(start).filter((line) => /TARGET=/.test(line));
    await waitFor('the heater turned off after the eject', () => (heaterLines().at(-1) === 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=0' ? true : undefined));
    assert.deepEqual(
      linesSince(start).filter((line) => /SPOOL_1|TARGET=/.test(line)),
      ['SET_HEATER_TEMPERATURE HEATER=extruder TARGET=230', 'EJECT_SPOOL_1', 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=0'],
    );
    await page.click('[data-testid="run-close"]');

    await rm.slotAction('B', 'load');
    await rm.chooseByHand('PLA');
    await page.screenshot('load-picker-manual');
    await page.click('[data-testid="run-start"]');
    holdAt('extruder', 200);
    await rm.atStage('purging', 30_000);
    await page.screenshot('load-purging');
    // Open dialog: the purge waits for the user even though the slot is loaded. Two heater
    // targets pushed after it and shown one after the other: the run has stepped on the first.
    for (const target of [201, 202]) {
      klipper.set('extruder', { target });
      await waitFor(`the target ${target} °C shown`, async () => ((await page.text('run-hotend')).includes(`/ ${target}°C`) ? true : undefined));
    }
    assert.equal(await rm.stage(), 'purging');
    await page.click('[data-testid="run-flowing-done"]');
    await rm.atStage('done');
    // The run shows done before it turns the heater off: wait for that line, the last one sent.
    await waitFor('the heater turned off after the purge', () => (linesSince(start).at(-1) === 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=0' ? true : undefined));
  });

  test('shows the printer refusal of a macro as the run error', async () => {
    klipper.runScript('SAVE_VARIABLE VARIABLE=preloaded_3 VALUE=1');
    await rm.openReelmark(printers, path('/reelmark'));
    await rm.slotAction('C', 'load');
    await rm.chooseByHand('PLA');
    reelmark.refuseNext('Spool track jammed');
    await page.click('[data-testid="run-start"]');
    holdAt('extruder1', 200);
    await rm.atStage('error', 30_000);
    assert.match(await page.text('run-stage'), /Spool track jammed/);
    await page.screenshot('load-error');
  });

  test('lists the macros with GET SV first and without internal ones', async () => {
    await rm.openReelmark(printers, path('/reelmark'));
    await page.click('[data-testid="open-macros"]');
    await page.shown('macro-get-sv');
    const labels = (await page.text('macro-list'))
      .split('\n')
      .map((label) => label.trim())
      .filter(Boolean);
    assert.ok(labels.includes('CHOOSE SPOOL 1') && labels.includes('GET SV'));
    assert.ok(!labels.some((label) => label.startsWith(' ') || label.includes('HIDDEN')));
    await page.screenshot('reelmark-macros');
    const start = klipper.received.length;
    await page.clickText('[data-testid="macros-dialog"] button', 'T1');
    await page.click('[data-testid="macro-get-sv"]');
    await waitFor('GET_SV sent', () => (linesSince(start).includes('GET_SV T1') ? true : undefined));
    // The terminal reads the printer's G-code store.
    await app.run(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
    await page.click('[data-testid="open-terminal"]');
    await waitFor('terminal lines', async () => ((await page.text('terminal-lines')).includes('GET_SV T1') ? true : undefined));
    assert.ok(printer.moonraker.calls.some((call) => call.path === '/server/gcode_store?count=800'));
  });

  test('loads and unloads QIDI box slots through the tool map and sends nothing without one', async () => {
    await page.boot(printers, path('/reelmark', 1));
    await page.shown('reelmark-tab');
    await waitFor('box slots', async () => ((await page.text('slot-card-A')).includes('PLA') ? true : undefined), 15_000);
    await rm.popover('[data-testid="slot-card-A"]');
    await waitFor('box ready', async () => ((await rm.popoverEnabled('A', 'load')) ? true : undefined));
    await page.screenshot('reelmark-qidi');
    const start = qidiKlipper.received.length;
    await rm.slotAction('A', 'load');
    await waitFor('T3', () => (qidiKlipper.received.slice(start).includes('T3') ? true : undefined));
    await rm.popover('[data-testid="slot-card-B"]');
    await waitFor('box ready again', async () => ((await rm.popoverEnabled('B', 'unload')) ? true : undefined));
    await rm.slotAction('B', 'unload');
    await waitFor('UNLOAD_T0', () => (qidiKlipper.received.slice(start).includes('UNLOAD_T0') ? true : undefined));
    await rm.popover('[data-testid="slot-card-C"]');
    await waitFor('box ready again', async () => ((await rm.popoverEnabled('C', 'load')) ? true : undefined));
    await rm.slotAction('C', 'load');
    // Slot C has no tool number: its load sends nothing, before the next load of slot A.
    await rm.popover('[data-testid="slot-card-A"]');
    await waitFor('box ready again', async () => ((await rm.popoverEnabled('A', 'load')) ? true : undefined));
    await rm.slotAction('A', 'load');
    await waitFor('T3 again', () => (qidiKlipper.received.slice(start).length >= 3 ? true : undefined));
    assert.deepEqual(qidiKlipper.received.slice(start), ['T3', 'UNLOAD_T0', 'T3']);
  });

  test('says an uncalibrated camera is uncalibrated, polls no position and heats from the nozzle panel', async () => {
    await page.boot(printers, path('/webcam'));
    await page.shown('camera-frame');
    // The fake's announcement comes in late and moves the strip down: the click waits for it.
    await page.shown('announcement');
    const callsBefore = printer.moonraker.calls.length;
    await page.click('[data-testid="nozzle-0"]');
    assert.equal(await page.shown('nozzle-status'), 'Эта камера ещё не откалибрована.');
    await app.run(`document.querySelector('[data-testid="nozzle-panel"]').scrollIntoView({ block: 'end' });`);
    await page.screenshot('nozzle-panel-uncalibrated');
    const start = klipper.received.length;
    // Typed key by key, as a user would.
    const keys = pageOf(app);
    await keys.type('[data-testid="nozzle-temp"]', '215');
    // The camera's first frame resizes the picture and moves the panel: a click
    // at the button's place could land beside it, so the button is pressed itself.
    await app.press('[data-testid="nozzle-heat"]');
    await waitFor('heater', () => (linesSince(start).includes('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=215') ? true : undefined));
    await keys.type('[data-testid="nozzle-temp"]', '501');
    // The field holds the whole number before the press reads it.
    await page.until(`document.querySelector('[data-testid="nozzle-temp"]').value === '501'`, '501 in the field');
    await app.press('[data-testid="nozzle-heat"]');
    await page.shown('nozzle-note');
    // The refused 501 sends nothing, before the next heat does.
    await keys.type('[data-testid="nozzle-temp"]', '216');
    await page.until(`document.querySelector('[data-testid="nozzle-temp"]').value === '216'`, '216 in the field');
    await app.press('[data-testid="nozzle-heat"]');
    await waitFor('the second heat', () => (linesSince(start).length >= 2 ? true : undefined));
    assert.deepEqual(linesSince(start), ['SET_HEATER_TEMPERATURE HEATER=extruder TARGET=215', 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=216']);
    assert.ok(!printer.moonraker.calls.slice(callsBefore).some((call) => JSON.stringify(call).includes('motion_report')));
  });

  test('tells where the layout comes from: the machine, else the built-in default', async () => {
    await rm.openReelmark(printers, path('/reelmark'));
    await rm.openReelmark(printers, path('/reelmark', 2), { source: 'default' });
    assert.equal(await page.text('topology-badge'), 'раскладка: встроенная по умолчанию');
    await page.screenshot('reelmark-map-default');
  });

  test('draws the map and heats, extrudes, cools and places from the card popovers', async () => {
    await rm.openReelmark(printers, path('/reelmark'));
    await page.shown('reelmark-map');
    // A toast shows for four seconds, which a slow poll can miss: the page keeps the text of every toast it shows.
    await app.run(
      `window.__toastsShown = [];
       new MutationObserver(() => {
         for (const toast of document.querySelectorAll('[data-testid="toasts"] [role="status"]')) window.__toastsShown.push(toast.textContent);
       }).observe(document.body, { childList: true, subtree: true, characterData: true });
       return null;`,
    );
    const bodyHas = (text: string) =>
      waitFor(`"${text}" shown`, async () =>
        (await app.run<boolean>('return document.body.innerText.includes(args[0]) || window.__toastsShown.some((shown) => shown.includes(args[0]));', text)) ? true : undefined,
      );
    await rm.popover('[data-testid="slot-card-A"]');
    await page.screenshot('reelmark-slot-popover');
    const start = klipper.received.length;

    await rm.popover('[data-testid="extruder-card-1"]');
    await page.clickText('[data-testid="map-popover"] [data-testid="heat-presets"] button', 'PETG 230°');
    await waitFor('second nozzle heating', () => (klipper.objects.extruder1!.target === 230 ? true : undefined));
    await bodyHas('Нагрев PETG до 230°C');
    // The cold nozzle refuses the feed; the toast says what failed, then the printer's text.
    klipper.set('extruder1', { temperature: 22 });
    klipper.tick();
    await app.press(`[data-testid="map-popover"] [data-testid="extrude"]`);
    await waitFor('extrude sent', () => (linesSince(start).includes('G1 E10 F1200') ? true : undefined));
    await bodyHas('Экструдер не сдвинул пруток: ');
    await bodyHas('Extrude below minimum temp');
    await page.clickText('[data-testid="map-popover"] button', 'Остудить');
    await waitFor('second nozzle off', () => (klipper.objects.extruder1!.target === 0 ? true : undefined));

    await rm.popover('[data-testid="bed-card"]');
    await page.clickText('[data-testid="map-popover"] [data-testid="heat-presets"] button', 'Нейлон 90°');
    await waitFor('bed heating', () => (klipper.objects.heater_bed!.target === 90 ? true : undefined));
    await page.screenshot('reelmark-bed-popover');
    await page.clickText('[data-testid="map-popover"] button', 'Остудить');
    await bodyHas('Стол остывает');

    await rm.slotAction('D', 'place');
    await waitFor('the place command sent', () => (linesSince(start).includes('PLACE_SPOOL_4') ? true : undefined));
    await bodyHas('Катушка установлена');
    assert.deepEqual(
      linesSince(start),
      ['M104 S230 T1', 'ACTIVATE_EXTRUDER EXTRUDER=extruder1\nM83\nG1 E10 F1200'.split('\n'), 'M104 S0 T1', 'M140 S90', 'M140 S0', 'PLACE_SPOOL_4'].flat(),
    );
  });

  test('shows a list when the view is small and the map without header in a dashboard tile', async () => {
    await app.client.setWindowRect(null, null, 900, 900);
    try {
      await page.boot(printers, path('/reelmark'));
      await page.shown('reelmark-compact');
      await page.screenshot('reelmark-compact');
    } finally {
      await app.client.setWindowRect(null, null, 1920, 1080);
    }
    const layout = { version: 1, tiles: [{ widgetId: 'reelmark', w: 8, h: 10 }] };
    await page.boot(printers, path(), { [`dashboard-layout:v1:${printers[0]!.id}`]: JSON.stringify(layout) });
    await page.shown('tile-reelmark');
    await page.shown('reelmark-map');
    assert.equal(await app.run<boolean>(`return !!document.querySelector('[data-testid="tile-reelmark"] [data-testid="open-macros"]');`), false);
    await waitFor('temperatures', async () => ((await page.text('extruder-card-0')).includes('°C') ? true : undefined), 15_000);
    await page.screenshot('reelmark-widget');
  });
});

describe('Reelmark layout from the model profile', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-reelmark-profile-'));
  const printer = new FakePrinter({ host: '127.0.40.5', mode: 'open' });
  new Reelmark(printer.moonraker.klipper);
  const record = localRecord('127.0.40.5', 'Profile Bench', { catalogModelKey: 'rm-4' });
  const slot = (letter: string, macro: number, extruder: number) => ({ id: `slot-${letter}`, letter, macro_number: macro, extruders: [extruder] });
  let peers: SignInFakes;
  let app: App;

  before(async () => {
    peers = await startSignInPeers(scratch);
    // The machine's own layout: slots 1 and 2 feed the first extruder, 3 and 4 the second.
    peers.hub.printerProfiles.profiles.set('rm-4', {
      filament_systems: [{ extruders: ['extruder', 'extruder1'], slots: [slot('P', 1, 0), slot('Q', 2, 0), slot('R', 3, 1), slot('S', 4, 1)] }],
    });
    await printer.start();
    app = await startApp({ env: peers.env });
    await signInAndOpen(app, '/');
  });
  after(async () => {
    await app?.close();
    await printer.stop();
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('takes the slots of the signed-in model profile that agrees with the printer', async () => {
    const page = printerWindow(app);
    await page.boot([record], `/printer/${record.id}/reelmark`, { kelvorahub_language: 'en' }, { keep: true });
    await waitFor('the profile layout', async () => (/layout: model profile/.test(await page.text('reelmark-tab')) ? true : undefined), 20_000);
    assert.match(await page.text('reelmark-tab'), /Spool P[\s\S]*Spool Q[\s\S]*Spool R[\s\S]*Spool S/);
    assert.ok(peers.hub.log.some((entry) => entry.path === '/api/printer-profile?model=rm-4'));
    await page.screenshot('reelmark-map-profile');
  });
});
