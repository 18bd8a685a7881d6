// The workshop's printer dock in the real window: local printers live from
// Moonraker fakes on 127.0.54.x, two linked to production devices of the hub
// fake. The dock of a printing, a first-layer, an idle, a faulted and a silent
// printer shows its tiles; the dial refuses a target outside its window, is
// dragged, and sets the top for a typed 999; a recent file starts on the second
// press; a spool opens the inventory.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { waitFor } from '../../harness/harness.ts';
import { localRecord } from '../../harness/printerWindow.ts';
import { confirmPress, dockTakesPresses, settled, tagState } from '../../harness/workshopPage.ts';

const linked = (host: string, name: string, hubDeviceId: number) => localRecord(host, name, { hubDeviceId, channel: 'lan', hubAccountSub: 'ann' });
const idOf = (record: { id: string }) => record.id;

describe('workshop printer dock', () => {
  const printing = new FakePrinter({ host: '127.0.54.2', mode: 'open' });
  const firstLayer = new FakePrinter({ host: '127.0.54.3', mode: 'open' });
  const idle = new FakePrinter({ host: '127.0.54.4', mode: 'open' });
  const broken = new FakePrinter({ host: '127.0.54.5', mode: 'open' });
  const fakes = [printing, firstLayer, idle, broken];
  const records = [
    linked('127.0.54.2', 'Voron Printing', 501),
    localRecord('127.0.54.3', 'Prusa First Layer'),
    linked('127.0.54.4', 'Cabinet Idle', 502),
    localRecord('127.0.54.5', 'Broken MCU'),
    localRecord('127.0.54.6', 'Silent'),
  ];

  const suite = signedInSuite('workshop-dock', fakes, (signIn) => {
    signIn.idp.users.get('ann')!.groups = ['company:7'];
    const production = signIn.hub.production;
    production.addDevice({ device_id: 501 });
    const order = production.addOrder({ queue_id: 'fleet', name: 'Brackets', quantity: 10 });
    production.lease(501, order.order_id);
    production.addDevice({
      device_id: 502,
      participating: false,
      last_poll_slots: [
        { slot: '0', material_type: 'PLA', color: '#E4572E', catalog_key: null, spool_code: 'SP-0042' },
        { slot: '1', material_type: 'PETG', color: '#2E86AB', catalog_key: null, spool_code: 'SP-0043' },
      ],
    });

    const k = printing.moonraker.klipper;
    k.putFile('gcodes', 'bracket.gcode', 'G1 X10\n'.repeat(200));
    k.set('print_stats', { state: 'printing', filename: 'bracket.gcode', print_duration: 1800, info: { current_layer: 40, total_layer: 120 } });
    k.set('display_status', { progress: 0.6, message: null });
    k.set('output_pin caselight', { value: 1 });
    k.set('extruder', { temperature: 214.6, target: 215, power: 0.42 });
    k.set('extruder1', { temperature: 181.3, target: 180, power: 0.2 });
    k.set('heater_bed', { temperature: 59.8, target: 60, power: 0.3 });
    k.set('heater_generic filament_dryer_2', { temperature: 44.1, target: 45, power: 0.3 });
    k.set('heater_generic filament_dryer_1', { temperature: 55.3, target: 60, power: 0.8 });
    k.set('fan', { speed: 0.6 });

    const f = firstLayer.moonraker.klipper;
    f.putFile('gcodes', 'lid.gcode', 'G1 X10\n'.repeat(200));
    f.set('print_stats', { state: 'printing', filename: 'lid.gcode', print_duration: 90, info: { current_layer: 1, total_layer: 80 } });
    f.set('display_status', { progress: 0.02, message: null });
    f.set('extruder', { temperature: 220, target: 220, power: 0.5 });
    f.set('heater_bed', { temperature: 65, target: 65, power: 0.3 });
    f.set('gcode_move', { homing_origin: [0, 0, -0.02, 0] });

    const i = idle.moonraker.klipper;
    i.set('bed_mesh', {
      probed_matrix: [
        [0, 0.04, 0.08, 0.05],
        [0.02, 0.05, 0.1, 0.07],
        [0.03, 0.07, 0.12, 0.09],
      ],
    });
    i.set('z_tilt', {});
    const now = Date.now() / 1000;
    for (const name of ['hook.gcode', 'bracket.gcode', 'clip.gcode', 'knob.gcode']) i.putFile('gcodes', name, 'G1 X10\n'.repeat(50));
    i.history.unshift(
      ...[
        ['hook.gcode', 'completed', 600],
        ['bracket.gcode', 'cancelled', 4000],
        ['gone.gcode', 'completed', 5000],
        ['clip.gcode', 'completed', 9000],
        ['hook.gcode', 'completed', 12000],
        ['knob.gcode', 'error', 20000],
      ].map(([filename, status, ago], n) => ({
        job_id: `00000${n}`,
        filename,
        status,
        start_time: now - (ago as number) - 60,
        end_time: now - (ago as number),
        total_duration: 60,
        print_duration: 60,
        filament_used: 100,
        metadata: {},
        exists: filename !== 'gone.gcode',
      })),
    );

    const b = broken.moonraker.klipper;
    b.set('print_stats', { state: 'printing', filename: 'gear.gcode', print_duration: 3000, info: { current_layer: 57, total_layer: 90 } });
    b.set('display_status', { progress: 0.63, message: null });
    b.respond('// Klipper state: Ready');
    b.respond('echo: heating done');
    b.shutdown("Lost communication with MCU 'mcu'");
  });

  const dockOf = async (page: Page, n: number) => {
    const id = idOf(records[n]!);
    await page.click(`[data-testid="workshop-tag-${id}"]`);
    await waitFor(
      `the dock of ${records[n]!.name}`,
      async () =>
        (await page.run<boolean>('const d = document.querySelector("[data-testid=printer-dock]"); return d?.dataset.printer === args[0] && d.dataset.settled !== "false";', id))
          ? true
          : undefined,
      30_000,
    );
  };
  const calm = () => dockTakesPresses(suite.app);
  const tiles = (page: Page) => page.run<string[]>('return [...document.querySelectorAll("[data-testid=printer-dock] section")].map((n) => n.dataset.testid.slice(10));');
  const received = (fake: FakePrinter, pattern: RegExp) =>
    waitFor(`${pattern} on ${fake.options.host}`, () => fake.moonraker.klipper.received.find((line) => pattern.test(line)), 15_000);
  const snapshot = (page: Page) =>
    waitFor('a camera snapshot', async () => ((await page.run<boolean>('return !!document.querySelector("[data-testid=dock-snapshot]")?.complete;')) ? true : undefined), 30_000);
  const pointer = (actions: unknown[]) => suite.app.client.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
  /** The window point of a dial angle (0° at the top, clockwise) at the arc's radius. */
  const dialPoint = (page: Page, object: string, angle: number) =>
    page.run<{ x: number; y: number }>(
      `const box = document.querySelector('[data-testid="dial-' + args[0] + '"] [data-testid=dial-arc]').getBoundingClientRect();
       const k = box.width / 320, rad = args[1] * Math.PI / 180;
       return { x: Math.round(box.left + (160 + 140 * Math.sin(rad)) * k), y: Math.round(box.top + (156 - 140 * Math.cos(rad)) * k) };`,
      object,
      angle,
    );
  const enter = (page: Page, css: string) =>
    page.run('document.querySelector(args[0]).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); return null;', css);

  test('the dock by state, the dial and a spool', async () => {
    await suite.session({ 'kelvora:local-printers': JSON.stringify(records) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await waitFor(
        'live states on the tags',
        async () => {
          const states = await Promise.all(records.map((r) => tagState(page, r.id)));
          return states.join(' ') === 'printing printing muted error muted' ? true : undefined;
        },
        40_000,
      );

      // Printing: camera with progress and the light, heaters incl. the second nozzle and the chamber, Z, motion and the order.
      await dockOf(page, 0);
      await waitFor('the printing tiles', async () => ((await tiles(page)).join(' ') === 'camera heat z motion order' ? true : undefined), 30_000);
      assert.equal(await page.testId('dock-progress'), '60%');
      assert.equal(await page.testId('dock-layer'), 'Слой 40 из 120');
      assert.match(await page.testId('dock-order-line'), /Деталь 1 из 10/);
      assert.equal(await page.testId('dock-order-name'), 'Brackets');
      // Two nozzles, bed, chamber and two dryers: six cards in three columns.
      await waitFor(
        'the dryers',
        async () => ((await page.run<number>('return document.querySelectorAll("[data-testid=dock-tile-heat] [data-testid^=heater-]").length;')) === 6 ? true : undefined),
        15_000,
      );
      assert.equal(await page.run('return getComputedStyle(document.querySelector("[data-testid=dock-tile-heat] .grid")).gridTemplateColumns.split(" ").length;'), 3);
      assert.equal(await page.run('return document.querySelector("[data-testid=dock-light]").getAttribute("aria-pressed");'), 'true');
      await snapshot(page);
      await settled(page);
      await page.screenshot('workshop-dock-printing-card');

      await calm();
      // The nozzle's dial is windowed ±30 around 215: a typed 300 is refused, 230 is sent.
      await page.click('[data-testid=heater-extruder]');
      assert.equal(await page.run('return document.querySelector("[data-testid=dial-extruder]").dataset.windowed;'), 'true');
      await page.click('[data-testid=dial-number-extruder]');
      await page.type('[data-testid=dial-input-extruder]', '300');
      await enter(page, '[data-testid=dial-input-extruder]');
      assert.equal(await page.testId('dial-under'), '185–245');
      await page.type('[data-testid=dial-input-extruder]', '230');
      await enter(page, '[data-testid=dial-input-extruder]');
      await received(printing, /^SET_HEATER_TEMPERATURE HEATER=extruder TARGET=230$/);
      assert.ok(!printing.moonraker.klipper.received.some((line) => line.includes('TARGET=300')));
      await waitFor('230 reported', async () => ((await page.testId('dial-under')).includes('230') ? true : undefined), 15_000);

      // The window follows the confirmed 230: the knob at the top is dragged to +40° (about 242).
      await waitFor(
        'the window around 230',
        async () => ((await page.run<string>('return document.querySelector("[data-testid=dial-arc]").textContent;')).includes('260') ? true : undefined),
        15_000,
      );
      const from = await dialPoint(page, 'extruder', 0);
      const to = await dialPoint(page, 'extruder', 40);
      await pointer([
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: from.x, y: from.y },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', duration: 150, origin: 'viewport', x: to.x, y: to.y },
      ]);
      await page.screenshot('workshop-dial');
      await pointer([{ type: 'pointerUp', button: 0 }]);
      await suite.app.client.releaseActions();
      const dragged = await received(printing, /^SET_HEATER_TEMPERATURE HEATER=extruder TARGET=2(3[5-9]|4\d|5\d)$/);
      assert.ok(dragged);
      await page.click('[data-testid=dial-close]');
      await page.testId('heater-extruder');

      // First layer: the large camera and the Z tile first.
      await dockOf(page, 1);
      await waitFor('the first-layer tiles', async () => ((await tiles(page)).join(' ') === 'cameraFirst zFirst heat motion' ? true : undefined), 30_000);
      await calm();
      assert.equal(await page.testId('dock-first-layer'), 'Первый слой');
      assert.match(await page.testId('z-offset'), /^−0[,.]020 мм$/);
      await page.click('[data-testid=z-lower]');
      await received(firstLayer, /^SET_GCODE_OFFSET Z_ADJUST=-0.01 MOVE=1$/);
      await snapshot(page);
      await settled(page);
      await page.screenshot('workshop-dock-first-layer');

      // Not taking production work (so started by hand): last job, recent files, heaters with presets, the hub's slots, prep with levelling and the mesh.
      await dockOf(page, 2);
      await waitFor('the idle tiles', async () => ((await tiles(page)).join(' ') === 'last files heat material prep mesh' ? true : undefined), 30_000);
      assert.equal(await page.testId('dock-last-title'), 'hook');
      assert.match(await page.testId('dock-last-line'), /^готово · \d\d:\d\d$/);
      assert.deepEqual(await page.run('return [...document.querySelectorAll("[data-testid=dock-tile-files] [data-testid^=dock-file-]")].map((n) => n.dataset.testid.slice(10));'), [
        'bracket',
        'clip',
        'knob',
      ]);
      await page.testId('dock-prep-level');
      await page.testId('dock-spool-0');
      await settled(page);
      await page.screenshot('workshop-dock-idle-card');
      await calm();
      // A typed 999 on the idle nozzle sets its top, checked idle first.
      await page.click('[data-testid=heater-extruder]');
      assert.equal(await page.run('return document.querySelector("[data-testid=dial-extruder]").dataset.windowed;'), 'false');
      await page.click('[data-testid=dial-number-extruder]');
      await page.type('[data-testid=dial-input-extruder]', '999');
      await enter(page, '[data-testid=dial-input-extruder]');
      await received(idle, /^SET_HEATER_TEMPERATURE HEATER=extruder TARGET=500$/);
      await page.click('[data-testid=dial-close]');

      // Fault: the Klipper message, the console with the error line red, and the camera last.
      await dockOf(page, 3);
      await waitFor('the fault tiles', async () => ((await tiles(page)).join(' ') === 'fault heat console cameraFault' ? true : undefined), 30_000);
      assert.match(await page.testId('dock-fault-message'), /Lost communication with MCU 'mcu'/);
      await waitFor('the console lines', async () => ((await page.testId('dock-console')).includes('heating done') ? true : undefined), 15_000);
      assert.equal(
        await page.run(
          'return [...document.querySelectorAll("[data-testid=dock-console] li")].filter((li) => li.textContent.includes("!!")).map((li) => getComputedStyle(li).color)[0];',
        ),
        'rgb(255, 138, 149)',
      );
      await snapshot(page);
      await settled(page);
      await page.screenshot('workshop-dock-error');

      // Silent: the link chain broken at the printer.
      await page.click(`[data-testid="workshop-tag-${idOf(records[4]!)}"]`);
      await waitFor(
        'the chain',
        async () =>
          (await page.run<string | null>('return document.querySelector("[data-testid=dock-chain] [data-mark=broken]")?.dataset.node ?? null;')) === 'printer' ? true : undefined,
        30_000,
      );
      assert.deepEqual(await page.run('return [...document.querySelectorAll("[data-testid=dock-chain] [data-node]")].map((n) => n.dataset.node + ":" + n.dataset.mark);'), [
        'hub:ok',
        'printer:broken',
        'klipper:unknown',
      ]);
      await settled(page);
      await page.screenshot('workshop-dock-muted');

      // A recent file of the printer that is not taking production work: the first press arms it, the second one 400 ms later starts it.
      await dockOf(page, 2);
      await page.testId('dock-file-clip');
      await calm();
      assert.equal(await confirmPress(page, 'dock-file-clip'), 'Ещё раз: старт');
      await waitFor('the file started', () => (idle.moonraker.klipper.objects.print_stats?.filename === 'clip.gcode' ? true : undefined), 15_000);
      // Its print ends: the idle dock with its spools comes back.
      idle.moonraker.klipper.set('print_stats', { state: 'complete', filename: 'clip.gcode' });

      // A spool of that printer opens the inventory on that spool.
      await page.testId('dock-spool-0', 30_000);
      // The inventory takes the spool from the address and then tidies it: every address is noted.
      await page.run(`window.__hashes = [];
          for (const name of ['pushState', 'replaceState']) {
            const original = history[name].bind(history);
            history[name] = (...args) => { original(...args); window.__hashes.push(location.hash); };
          }
          return null;`);
      await calm();
      await page.click('[data-testid=dock-spool-0]');
      await waitFor(
        'the inventory',
        async () => ((await page.run<string[]>('return window.__hashes;')).some((hash) => hash.includes('/production?tab=inventory&spool=SP-0042')) ? true : undefined),
        15_000,
      );
    });
  });
});
