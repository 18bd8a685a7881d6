// The printer dashboard and its widgets against a fake printer on its own
// loopback address: the grid and its editing, and the commands each widget
// sends, read back from what the fake received. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { waitFor, type App } from '../../harness/harness.ts';
import { localRecord, openDashboard as openDashboardOf, openPrinterWindow, type printerWindow } from '../../harness/printerWindow.ts';

describe('printer dashboard widgets', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const fake = new FakePrinter({ host: '127.0.35.2', mode: 'open' });
  const printer = localRecord('127.0.35.2', 'Widget Voron');
  const k = () => fake.moonraker.klipper;
  const receivedSince = (from: number) => k().received.slice(from);
  const dialogText = () => app.run<string>(`return document.querySelector('[role=alertdialog]')?.innerText ?? '';`);

  const openDashboard = () => openDashboardOf(app, page, fake, printer);
  /** Opens the dashboard with these widgets, each at width 6. */
  const openWith = (widgetIds: string[]) => openDashboardOf(app, page, fake, printer, widgetIds);

  let close: () => Promise<void> = async () => {};
  before(async () => {
    // Two minutes of history: the bed heats to 60 °C, the hotend to 120 °C.
    const heat = () => {
      k().runScript('SET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=60\nSET_HEATER_TEMPERATURE HEATER=extruder TARGET=120');
      for (let second = 0; second < 120; second += 1) k().tick(1);
    };
    ({ app, page, close } = await openPrinterWindow(fake, printer, heat));
  });
  after(() => close());

  test('shows the default grid and edits it', async () => {
    await openDashboard();
    await page.shown('widget-temperature-control');
    await page.screenshot('printer-dashboard-grid');
    await page.click('[data-testid="dashboard-customize"]');
    await page.shown('tile-drag');
    await page.click('[data-testid="tile-printer-info"] [data-testid="tile-remove"]');
    await page.click('[data-testid="density-3"]');
    // Each tile takes the rows of its measured height, so none overlaps another.
    await waitFor('tiles apart', async () => {
      const overlaps = await app.run<string[]>(
        `const boxes = [...document.querySelectorAll('[data-widget-id] > div')].map((node) => [node.parentElement.dataset.widgetId, node.getBoundingClientRect()]);
         const hits = [];
         for (const [a, r] of boxes) for (const [b, q] of boxes)
           if (a < b && r.left < q.right - 1 && q.left < r.right - 1 && r.top < q.bottom - 1 && q.top < r.bottom - 1) hits.push(a + '/' + b);
         return hits;`,
      );
      return overlaps.length ? undefined : true;
    });
    await app.run(`document.querySelector('[data-testid="dashboard-footer"]').scrollIntoView({ block: 'end' });`);
    await page.screenshot('printer-dashboard-editing');
    const stored = await app.run<string>(`return localStorage.getItem('dashboard-layout:v1:' + args[0]);`, printer.id);
    const layout = JSON.parse(stored) as { tiles: { widgetId: string; w: number }[] };
    assert.ok(!layout.tiles.some((tile) => tile.widgetId === 'printer-info'));
    assert.equal(layout.tiles.find((tile) => tile.widgetId === 'motion')?.w, 4);
    await openDashboard();
    assert.equal(await page.text('tile-printer-info'), '');
    // The footer moves while the tiles measure themselves: press its buttons from the page.
    const press = (testId: string) => app.run(`document.querySelector('[data-testid="' + args[0] + '"]').click();`, testId);
    await press('dashboard-customize');
    await page.shown('dashboard-reset');
    await press('dashboard-reset');
    await page.shown('tile-printer-info');
    await press('dashboard-customize');
    await page.shown('tile-printer-info');
  });

  test('draws the temperature history and live samples', async () => {
    await openDashboard();
    await page.shown('widget-temperature-chart');
    await waitFor('history drawn', async () => ((await page.text('chart-waiting')) === '' ? true : undefined), 15_000);
    const stored = await app.run<string>(`return localStorage.getItem('kelvora:tempchart:' + args[0]);`, fake.baseUrl);
    assert.ok((JSON.parse(stored) as unknown[]).length >= 100);
    await app.run(
      `const canvas = document.querySelector('[data-testid="widget-temperature-chart"] canvas');
       const box = canvas.getBoundingClientRect();
       canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: box.left + box.width * 0.6, clientY: box.top + 100, bubbles: true }));`,
    );
    await page.screenshot('widget-temperature-chart');
  });

  test('heating control sets targets, asks before cooling mid-print and tunes PID', async () => {
    await openDashboard();
    const from = k().received.length;
    await page.click('[data-testid="heater-card-extruder"]');
    await page.shown('heater-input-extruder');
    await page.type('[data-testid="heater-input-extruder"]', '215');
    await page.click('[data-testid="heater-save-extruder"]');
    await waitFor(
      'extruder target',
      () => (receivedSince(from).includes('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=215') ? true : undefined),
      undefined,
      async () => `the printer received ${JSON.stringify(receivedSince(from))}; the card reads ${JSON.stringify(await page.text('heater-card-extruder'))}`,
    );
    await page.click('[data-testid="heater-card-extruder"]');
    await page.shown('heater-input-extruder');
    await page.type('[data-testid="heater-input-extruder"]', '520');
    await waitFor(
      'the hotend limit shown for 520',
      async () => (/макс 500/.test(await page.text('heater-card-extruder')) ? true : undefined),
      20_000,
      async () =>
        `the card reads ${JSON.stringify(await page.text('heater-card-extruder'))}, its input holds ${JSON.stringify(
          await app.run<string | null>(`return document.querySelector('[data-testid="heater-input-extruder"]')?.value ?? null;`),
        )}`,
    );
    await page.screenshot('widget-temperature-control');

    k().putFile('gcodes', 'cube.gcode', 'G1 X1\n'.repeat(2000));
    k().startPrint('cube.gcode');
    await waitFor('printing', async () => ((await page.text('print-state')).includes('Печать') ? true : undefined));
    await page.click('[data-testid="heaters-stop"]');
    await waitFor('confirm', async () => (/Выключить все нагреватели/.test(await dialogText()) ? true : undefined));
    await page.screenshot('dialog-cooldown-confirm');
    assert.ok(!receivedSince(from).includes('TURN_OFF_HEATERS'));
    await page.clickText('[role=alertdialog] button', 'Выключить');
    await waitFor('cooldown', () => (receivedSince(from).includes('TURN_OFF_HEATERS') ? true : undefined));
    k().cancel();
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));

    await page.click('[data-testid="pid-heater_bed"]');
    await waitFor('pid confirm', async () => (/60°C/.test(await dialogText()) ? true : undefined));
    await page.clickText('[role=alertdialog] button', 'Подтвердить');
    await waitFor('pid', () => (receivedSince(from).includes('PID_CALIBRATE HEATER=heater_bed TARGET=60') ? true : undefined));
  });

  test('motion jogs, homes, adjusts and saves the Z offset, and locks while printing', async () => {
    await openWith(['motion', 'limits', 'endstops']);
    await page.shown('widget-motion');
    let from = k().received.length;
    await page.click('[data-testid="home-all"]');
    await waitFor('homed', () => (k().objects.toolhead!.homed_axes === 'xyz' ? true : undefined));
    await page.click('[data-testid="jog-y-minus"]');
    await waitFor('jog', () => (receivedSince(from).includes('G1 Y-10 F3000') ? true : undefined));
    assert.deepEqual(receivedSince(from).slice(-3), ['G91', 'G1 Y-10 F3000', 'G90']);
    await page.click('[data-testid="jog-z-up"]');
    await waitFor('bed moves: Z up lowers the bed', () => (receivedSince(from).includes('G1 Z-10 F600') ? true : undefined));
    await app.run(`localStorage.setItem('z-moving-part:v1:' + args[0], 'toolhead');`, printer.id);
    await openDashboard();
    from = k().received.length;
    await page.click('[data-testid="jog-z-up"]');
    await waitFor('toolhead moves: Z up raises it', () => (receivedSince(from).includes('G1 Z10 F600') ? true : undefined));

    await page.click('[data-testid="zoffset--0.05"]');
    await waitFor('babystep', () => (receivedSince(from).includes('SET_GCODE_OFFSET Z_ADJUST=-0.05 MOVE=1') ? true : undefined));
    await waitFor('offset shown', async () => ((await page.text('zoffset-value')) === '−0,050' ? true : undefined));
    await page.click('[data-testid="zoffset-save"]');
    assert.match(await page.shown('dialog-zoffset'), /Сохранить Z-offset/);
    await waitFor('plan', async () => (/1,500 → 1,550/.test(await page.text('dialog-zoffset')) ? true : undefined));
    await page.screenshot('dialog-zoffset');
    await page.click('[data-testid="zoffset-submit"]');
    assert.match(await page.shown('zoffset-staged'), /1,500 → 1,550/);
    assert.ok(receivedSince(from).includes('Z_OFFSET_APPLY_PROBE'));
    assert.deepEqual((k().objects.configfile!.save_config_pending_items as Record<string, unknown>).probe, { z_offset: '1.550' });
    await page.screenshot('dialog-zoffset-staged');
    await page.clickText('[data-testid="dialog-zoffset"] button', 'Готово');

    await page.click('[data-testid="limits-apply"]');
    await waitFor('limits', () => (receivedSince(from).includes('SET_VELOCITY_LIMIT VELOCITY=300 ACCEL=3000 SQUARE_CORNER_VELOCITY=5 ACCEL_TO_DECEL=1500') ? true : undefined));
    await page.click('[data-testid="endstops-query"]');
    await waitFor('endstops', async () => (/z\s*Сработал/.test(await page.text('widget-endstops')) ? true : undefined));
    await page.screenshot('widget-motion');

    k().putFile('gcodes', 'tower.gcode', 'G1 X1\n'.repeat(2000));
    k().startPrint('tower.gcode');
    assert.match(await page.shown('motion-locked'), /заблокировано во время печати/);
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="jog-y-minus"]').disabled;`), true);
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="motion-estop"]').disabled;`), false);
    await page.screenshot('widget-motion-locked');
    k().cancel();
  });

  /** Moves a range input as a drag would. */
  const slide = (css: string, value: number) =>
    app.run(
      `const input = document.querySelector(args[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(args[1]));
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      css,
      value,
    );

  test('extrusion, outputs, power devices, sensors and retraction send their commands', async () => {
    k().runScript('TURN_OFF_HEATERS');
    k().set('extruder', { temperature: 22, can_extrude: false });
    await openWith(['extrusion', 'outputs', 'power-devices', 'sensors', 'retraction']);
    assert.match(await page.shown('extrusion-status'), /Нагрейте выбранное сопло|Heat the selected nozzle/);
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="extrude"]').disabled;`), true);
    const from = k().received.length;
    k().set('extruder', { temperature: 210, can_extrude: true });
    await waitFor('warm', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="extrude"]').disabled;`)) ? true : undefined));
    await page.click('[data-testid="extrude"]');
    await waitFor('extruded', () => (receivedSince(from).includes('G1 E10 F300') ? true : undefined));
    assert.deepEqual(receivedSince(from).slice(0, 2), ['M83', 'G1 E10 F300']);

    await slide('[data-testid="fan-Part Cooling"]', 50);
    await waitFor('part fan', () => (receivedSince(from).includes('M106 S128') ? true : undefined));
    await slide('[data-testid="fan-exhaust"]', 50);
    await waitFor('exhaust fan', () => (receivedSince(from).includes('SET_FAN_SPEED FAN=exhaust SPEED=0.5') ? true : undefined));
    assert.ok(!receivedSince(from).some((line) => line.includes('hotend_fan')));

    const calls = fake.moonraker.calls.length;
    const powerPosts = () => fake.moonraker.calls.slice(calls).filter((call) => call.method === 'POST' && call.path.startsWith('/machine/device_power/device'));
    await page.click('[data-testid="power-chamber_light"] button[role="switch"]');
    await waitFor('turned on without asking', () => (powerPosts().length === 1 ? true : undefined));
    await waitFor(
      'switches free',
      async () => (await app.run<boolean>(`return !document.querySelector('[data-testid="power-dryer"] button[role="switch"]')?.disabled;`)) || undefined,
    );
    await page.click('[data-testid="power-dryer"] button[role="switch"]');
    await waitFor('confirm', async () => (/dryer/.test(await dialogText()) ? true : undefined));
    assert.equal(powerPosts().length, 1);
    await page.screenshot('dialog-power-off');
    await page.clickText('[role=alertdialog] button', 'Выключить');
    await waitFor('turned off', () => (powerPosts().length === 2 ? true : undefined));
    assert.match(JSON.stringify(powerPosts().map((call) => call.path)), /device=dryer&action=off/);
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));

    await page.type('[data-testid="retraction-retractSpeed"]', '');
    await page.type('[data-testid="retraction-retractLength"]', '0,8');
    await page.click('[data-testid="retraction-apply"]');
    await waitFor('retraction', () => (receivedSince(from).includes('SET_RETRACTION RETRACT_LENGTH=0.8 UNRETRACT_EXTRA_LENGTH=0 UNRETRACT_SPEED=35') ? true : undefined));
    assert.match(await page.text('widget-sensors'), /electronics[\s\S]*35%[\s\S]*→ 45°/);
    await page.screenshot('widget-auxiliary');
  });

  test('macros run with parameters and the console completes, filters and stops the printer', async () => {
    await openWith(['macros', 'console']);
    await page.shown('run-PURGE');
    const from = k().received.length;
    await page.click('[data-testid="params-PURGE"]');
    await page.shown('params-input-PURGE');
    await page.type('[data-testid="params-input-PURGE"]', 'temp=210');
    await app.run(`document.querySelector('[data-testid="params-input-PURGE"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    await waitFor('macro', () => (receivedSince(from).includes('PURGE TEMP=210') ? true : undefined));
    assert.match(await page.text('widget-macros'), /CLEAN[\s\S]*Clean nozzle[\s\S]*Purge a line at TEMP/);
    assert.doesNotMatch(await page.text('widget-macros'), /_PARK_HELPER/);
    await page.screenshot('widget-macros');

    k().respond('B:60.0 /60.0 T0:210.0 /210.0');
    k().respond('// BED: 60.0 | MODEL: 200.5');
    k().respond('!! Move out of range: 0.000 0.000 310.000 [0.000]');
    await waitFor('lines', async () => (/Move out of range/.test(await page.text('console-log')) ? true : undefined));
    assert.doesNotMatch(await page.text('console-log'), /T0:210/);
    await page.click('[data-testid="console-input"]');
    await page.type('[data-testid="console-input"]', 'bed');
    assert.match(await page.shown('console-suggestions'), /^\s*BED_MESH_CALIBRATE/);
    await page.screenshot('tab-console');
    await page.type('[data-testid="console-input"]', 'G28');
    await page.click('[data-testid="console-send"]');
    await waitFor(
      'typed command',
      () => (receivedSince(from).includes('G28') ? true : undefined),
      undefined,
      async () => {
        const input = await app.run<string>(`return document.querySelector('[data-testid="console-input"]').value;`);
        return `the input holds "${input}", the printer got ${JSON.stringify(receivedSince(from))}, the log reads: ${await page.text('console-log')}`;
      },
    );

    await page.click('[data-testid="quick-M112"]');
    await waitFor('confirm', async () => (/M112/.test(await dialogText()) ? true : undefined));
    assert.ok(!receivedSince(from).includes('M112'));
    await page.screenshot('dialog-console-estop');
    await page.clickText('[role=alertdialog] button', 'Выполнить');
    await waitFor('stopped', () => (receivedSince(from).includes('M112') && k().state === 'shutdown' ? true : undefined));
    k().restart();
  });

  test('print status follows the job by byte range, excludes an object, pauses, stops and prints again', async () => {
    const posts = (from: number, path: string) => fake.moonraker.calls.slice(from).filter((call) => call.method === 'POST' && call.path === path).length;
    k().putFile('gcodes', 'parts.gcode', 'G1 X1 Y1 E0.1\n'.repeat(1500));
    k().fileMetadata.set('parts.gcode', { gcode_start_byte: 1000, gcode_end_byte: 11000 });
    k().set('exclude_object', {
      objects: [
        {
          name: 'CUBE_1',
          center: [60, 60],
          polygon: [
            [40, 40],
            [80, 40],
            [80, 80],
            [40, 80],
          ],
        },
        {
          name: 'CUBE_2',
          center: [150, 60],
          polygon: [
            [130, 40],
            [170, 40],
            [170, 80],
            [130, 80],
          ],
        },
        { name: 'RING', center: [100, 150] },
      ],
      excluded_objects: [],
      current_object: 'CUBE_1',
    });
    k().startPrint('parts.gcode');
    k().set('print_stats', { info: { total_layer: 100, current_layer: 42 } });
    k().tick(600, 6000);
    await openWith(['print-status', 'exclude-objects']);
    await waitFor('progress by byte range', async () => ((await page.text('print-progress')) === '50,0%' ? true : undefined));
    // The file has no layers of its own: once its toolpath is in, the nozzle is on its one layer.
    await waitFor('activity', async () => (/Слой 1 из 1/.test(await page.text('print-activity')) ? true : undefined));
    await page.shown('exclude-map');
    await page.screenshot('widget-print-status');

    const calls = fake.moonraker.calls.length;
    const from = k().received.length;
    await page.click('[data-testid="exclude-CUBE_2"]');
    await waitFor('exclude confirm', async () => (/CUBE_2/.test(await dialogText()) ? true : undefined));
    await page.screenshot('dialog-exclude-object');
    await page.clickText('[role=alertdialog] button', 'Исключить');
    await waitFor('excluded', () => (receivedSince(from).includes('EXCLUDE_OBJECT NAME=CUBE_2') ? true : undefined));
    await waitFor('struck through', async () => (await app.run<boolean>(`return document.querySelector('[data-testid="exclude-CUBE_2"]').disabled;`)) || undefined);

    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await page.click('[data-testid="print-pause"]');
    await waitFor('paused', () => (posts(calls, '/printer/print/pause') === 1 && k().objects.print_stats!.state === 'paused' ? true : undefined));
    await page.shown('print-resume');
    await page.click('[data-testid="print-resume"]');
    await waitFor('resumed', () => (posts(calls, '/printer/print/resume') === 1 ? true : undefined));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await page.shown('print-stop');
    await page.click('[data-testid="print-stop"]');
    await waitFor('stop confirm', async () => (/parts\.gcode/.test(await dialogText()) ? true : undefined));
    assert.equal(posts(calls, '/printer/print/cancel'), 0);
    await page.clickText('[role=alertdialog] button', 'Остановить');
    await waitFor('cancelled', () => (posts(calls, '/printer/print/cancel') === 1 ? true : undefined));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await page.shown('print-again');
    await page.click('[data-testid="print-again"]');
    await waitFor('started again', () => (posts(calls, '/printer/print/start') === 1 ? true : undefined));
    k().cancel();
  });

  test('settings tab sends pressure advance and limits, asks before motors off and sets the Z part', async () => {
    k().set('extruder1', { temperature: 25, target: 0, power: 0, can_extrude: false });
    k().set('toolhead', { extruder: 'extruder1' });
    await page.boot([printer], `/printer/${printer.id}/settings`, {}, { keep: true });
    await page.shown('tab-settings');
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="pa-apply"]').disabled;`)) ? true : undefined), 15_000);
    const from = k().received.length;
    await page.type('[data-testid="pa-advance"]', '0,05');
    await page.click('[data-testid="pa-apply"]');
    await waitFor('pressure advance', () => (receivedSince(from).includes('SET_PRESSURE_ADVANCE ADVANCE=0.05 EXTRUDER=extruder1') ? true : undefined));
    await page.type('[data-testid="limit-velocity-input"]', '0');
    await page.type('[data-testid="limit-accel-input"]', '5000');
    await page.click('[data-testid="settings-limits-apply"]');
    await waitFor(
      'accel only',
      () => (receivedSince(from).includes('SET_VELOCITY_LIMIT ACCEL=5000') ? true : undefined),
      undefined,
      async () => {
        const inputs = await app.run<string[]>(`return ['velocity', 'accel'].map((name) => document.querySelector('[data-testid="limit-' + name + '-input"]')?.value);`);
        return `the inputs hold ${JSON.stringify(inputs)}, the printer received ${JSON.stringify(receivedSince(from))}`;
      },
    );
    assert.ok(!receivedSince(from).some((line) => line.startsWith('SET_VELOCITY_LIMIT VELOCITY')));
    await page.click('[data-testid="settings-motors-off"]');
    await waitFor('motors confirm', async () => (/моторы/.test(await dialogText()) ? true : undefined));
    assert.ok(!receivedSince(from).includes('M84'));
    await page.clickText('[role=alertdialog] button', 'Отключить');
    await waitFor('motors off', () => (receivedSince(from).includes('M84') ? true : undefined));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await page.click('[data-testid="z-part-bed"]');
    assert.equal(await app.run<string>(`return localStorage.getItem('z-moving-part:v1:' + args[0]);`, printer.id), 'bed');
    await page.screenshot('tab-settings');
    k().set('toolhead', { extruder: 'extruder' });
  });

  test('bed mesh shows the heat map, loads a profile, streams probe points and locks while printing', async () => {
    k().runScript('G28');
    await page.boot([printer], `/printer/${printer.id}/bedmesh`, {}, { keep: true });
    await page.shown('mesh-heatmap');
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="mesh-calibrate"]').disabled;`)) ? true : undefined), 15_000);
    const from = k().received.length;
    await page.click('[data-testid="mesh-profile-pei_sheet"]');
    await waitFor('profile', () => (receivedSince(from).includes('BED_MESH_PROFILE LOAD="pei_sheet"') ? true : undefined));
    await page.click('[data-testid="mesh-calibrate"]');
    await waitFor('probed', async () => (/6 \/ 9/.test(await page.text('live-probing')) ? true : undefined));
    assert.match(await page.text('live-probing'), /200,0 × 110,0 → 0,0610/);
    await page.screenshot('tab-bedmesh');
    // Opened again, the tab rebuilds the run from the printer's G-code store.
    await page.boot([printer], `/printer/${printer.id}/bedmesh`, {}, { keep: true });
    await waitFor('rebuilt', async () => (/6 \/ 9/.test(await page.text('live-probing')) ? true : undefined));

    k().putFile('gcodes', 'mesh.gcode', 'G1 X1\n'.repeat(2000));
    k().startPrint('mesh.gcode');
    await waitFor(
      'locked while printing',
      async () =>
        (await app.run<boolean>(`return ['mesh-calibrate', 'mesh-clear', 'mesh-profile-default'].every((id) => document.querySelector('[data-testid="' + id + '"]').disabled);`)) ||
        undefined,
    );
    k().cancel();
  });

  test('config editor edits and saves a file, offers the restart, duplicates and deletes files', async () => {
    k().putFile('config', 'printer.cfg', '[include macros.cfg]\n[printer]\nkinematics: corexy\nmax_velocity: 300 # fast\n\n[stepper_x]\nstep_pin: PB13\nenable_pin: !PB14\n');
    k().putFile('config', 'macros.cfg', '[gcode_macro PURGE]\ngcode:\n  G1 E10\n');
    k().putFile('config', 'old.cfg', '# old\n');
    await page.boot([printer], `/printer/${printer.id}/config`, {}, { keep: true });
    await page.shown('config-file-printer.cfg');
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="config-create"]').disabled;`)) ? true : undefined), 15_000);
    await page.click('[data-testid="config-file-printer.cfg"]');
    await page.shown('config-editor');
    await waitFor('text', async () => (/kinematics/.test(await page.text('config-editor')) ? true : undefined));
    await app.run(
      `const content = document.querySelector('[data-testid="config-editor"] .cm-content');
       content.focus();
       const range = document.createRange();
       range.selectNodeContents(content);
       range.collapse(false);
       const selection = getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       document.execCommand('insertText', false, '# edited here');`,
    );
    await waitFor('modified', async () => (/изменён/.test(await page.text('tab-config')) ? true : undefined));
    await page.screenshot('tab-config');
    const from = k().received.length;
    await page.click('[data-testid="config-save"]');
    await waitFor('restart asked', async () => (/FIRMWARE_RESTART/.test(await dialogText()) ? true : undefined), 15_000);
    assert.match(k().files.get('config/printer.cfg')!.content.toString(), /# edited here/);
    await page.clickText('[role=alertdialog] button', 'Перезапустить');
    await waitFor('restarted', () => (receivedSince(from).includes('FIRMWARE_RESTART') ? true : undefined));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));

    await app.click(`[data-testid="config-actions-printer.cfg"]`);
    await page.clickText('[data-testid="config-file-menu"] [role=menuitem]', 'Копия');
    await page.shown('dialog-config-duplicate');
    await waitFor('proposed', async () =>
      (await app.run<string>(`return document.querySelector('[data-testid="config-file-name"]').value;`)) === 'printer_copy.cfg' ? true : undefined,
    );
    await page.screenshot('dialog-config-duplicate');
    await page.click('[data-testid="config-file-submit"]');
    await waitFor('copied', () => (k().files.has('config/printer_copy.cfg') ? true : undefined));
    await page.shown('config-file-printer_copy.cfg');

    for (const name of ['old.cfg', 'printer_copy.cfg']) await app.run(`document.querySelector('[aria-label="' + args[0] + '"]').click();`, `Выбрать ${name}`);
    await page.click('[data-testid="config-delete-selected"]');
    await waitFor('delete confirm', async () => (/old\.cfg, printer_copy\.cfg/.test(await dialogText()) ? true : undefined));
    await page.clickText('[role=alertdialog] button', 'Удалить');
    await waitFor('deleted', () => (!k().files.has('config/old.cfg') && !k().files.has('config/printer_copy.cfg') ? true : undefined));
    assert.ok(k().files.has('config/printer.cfg'));
  });

  test('update manager updates a component and rolls back a refused removal', async () => {
    const conf =
      '[server]\nhost: 0.0.0.0\n\n[update_manager client mainsail]\ntype: web\nrepo: mainsail-crew/mainsail\n\n[update_manager crowsnest]\ntype: git_repo\npath: ~/crowsnest\n\n[include extra.conf]\n';
    k().putFile('config', 'moonraker.conf', conf);
    await page.boot([printer], `/printer/${printer.id}/system`, {}, { keep: true });
    await page.shown('component-mainsail');
    await waitFor('uptime', async () => ((await page.text('host-uptime')) === '21 день 2 ч' ? true : undefined));
    await page.screenshot('tab-system');
    const calls = fake.moonraker.calls.length;
    await page.click('[data-testid="host-reboot"]');
    await waitFor('reboot confirm', async () => (/Перезагрузить хост/.test(await dialogText()) ? true : undefined));
    assert.ok(!fake.moonraker.calls.slice(calls).some((call) => call.path === '/machine/reboot'));
    await page.clickText('[role=alertdialog] button', 'Подтвердить');
    await waitFor('rebooted', () => (fake.moonraker.calls.slice(calls).some((call) => call.method === 'POST' && call.path === '/machine/reboot') ? true : undefined));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="update-mainsail"]').disabled;`)) ? true : undefined), 15_000);
    await page.click('[data-testid="update-mainsail"]');
    await page.shown('update-confirm');
    await page.click('[data-testid="update-confirm"]');
    await waitFor('updated', () => (fake.moonraker.updates.includes('mainsail') ? true : undefined));
    assert.ok(fake.moonraker.calls.some((call) => call.method === 'POST' && call.path === '/machine/update/client?name=mainsail'));
    await waitFor('log', async () => (/\[mainsail\] Update complete/.test(await page.text('update-log')) ? true : undefined));
    await page.screenshot('dialog-update');
    await page.clickText('[data-testid="dialog-update"] button', 'Готово');

    fake.moonraker.serviceRestartRefused = true;
    const uploads = () => fake.moonraker.calls.filter((call) => call.method === 'POST' && call.path === '/server/files/upload').length;
    const before = uploads();
    await waitFor('dialog closed', async () => ((await app.run<boolean>(`return !document.querySelector('[data-testid="dialog-update"]');`)) ? true : undefined));
    await page.click('[data-testid="remove-crowsnest"]');
    await page.shown('removal-confirm');
    await page.click('[data-testid="removal-confirm"]');
    assert.match(await page.shown('removal-error'), /HTTP 500[\s\S]*восстановлен/);
    assert.equal(uploads() - before, 3);
    assert.equal(k().files.get('config/moonraker.conf')!.content.toString(), conf);
    assert.ok([...k().files.keys()].some((name) => /^config\/backups\/moonraker\.conf\.bak-um-\d{8}-\d{6}$/.test(name)));
    await page.screenshot('dialog-removal');
    fake.moonraker.serviceRestartRefused = false;
  });

  test('job queue adds, removes one and clears the rest in one request', async () => {
    for (const name of ['a.gcode', 'b.gcode', 'c.gcode', 'd.gcode']) k().putFile('gcodes', name, 'G1 X1\n');
    fake.moonraker.queuedJobs = [];
    await page.boot([printer], `/printer/${printer.id}/jobs`, {}, { keep: true });
    await page.shown('tab-jobs');
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="queue-add"]').disabled;`)) ? true : undefined), 15_000);
    for (const name of ['a.gcode', 'b.gcode', 'c.gcode', 'd.gcode']) {
      await page.click('[data-testid="queue-add"]');
      await page.clickText('[data-testid="queue-files"] button', name);
      await waitFor('queued', () => (fake.moonraker.queuedJobs.some((job) => job.filename === name) ? true : undefined));
    }
    await waitFor('listed', async () => (/4\.\s*d\.gcode/.test(await page.text('tab-jobs')) ? true : undefined));
    await page.screenshot('tab-jobs');
    const [first, ...rest] = fake.moonraker.queuedJobs.map((job) => String(job.job_id));
    await app.run(`document.querySelector('[aria-label="' + args[0] + '"]').click();`, 'Убрать: a.gcode');
    await page.clickText('[role=alertdialog] button', 'Убрать');
    await waitFor('removed', () => (fake.moonraker.queuedJobs.length === 3 ? true : undefined));
    assert.ok(fake.moonraker.calls.some((call) => call.method === 'DELETE' && call.path === `/server/job_queue/job?job_ids=${first}`));
    await waitFor('dialog closed', async () => ((await dialogText()) === '' ? true : undefined));
    await waitFor('list shrank', async () => (!/a\.gcode/.test(await page.text('tab-jobs')) ? true : undefined));
    await page.click('[data-testid="queue-clear"]');
    await page.clickText('[role=alertdialog] button', 'Очистить');
    await waitFor('cleared', () => (fake.moonraker.queuedJobs.length === 0 ? true : undefined));
    assert.ok(fake.moonraker.calls.some((call) => call.method === 'DELETE' && call.path === `/server/job_queue/job?job_ids=${rest.join('%2C')}`));
  });

  test('extrusion on a second tool switches to it first', async () => {
    k().set('extruder1', { temperature: 215, target: 215, power: 0.3, can_extrude: true });
    k().set('extruder', { temperature: 22, target: 0, can_extrude: false });
    await openWith(['extrusion']);
    await page.shown('extrusion-tool-1');
    await page.click('[data-testid="extrusion-tool-1"]');
    await waitFor('warm tool', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="extrude"]').disabled;`)) ? true : undefined));
    const from = k().received.length;
    await page.click('[data-testid="extrude"]');
    await waitFor('extruded', () => (receivedSince(from).includes('G1 E10 F300') ? true : undefined));
    assert.deepEqual(receivedSince(from).slice(0, 3), ['T1', 'M83', 'G1 E10 F300']);
    await page.screenshot('widget-extrusion-two-tools');
  });

  test('spoolman lists live spools, selects one and clears it', async () => {
    fake.moonraker.spools = [
      { id: 1, initial_weight: 1000, used_weight: 250, filament: { material: 'PLA', vendor: { name: 'Acme' }, color_hex: '4ade80', diameter: 1.75 } },
      { id: 2, archived: true, remaining_weight: 900, filament: { name: 'Old spool', material: 'ABS' } },
      {
        id: 3,
        remaining_weight: 420,
        initial_weight: 1000,
        filament: { name: 'Tough PETG', material: 'PETG', vendor: { name: 'Polymaker' }, color_hex: '60a5fa', diameter: 1.75 },
      },
    ];
    await page.boot([printer], `/printer/${printer.id}/spoolman`, {}, { keep: true });
    await page.shown('spool-1');
    assert.match(await page.text('spool-1'), /750g \/ 1000g/);
    assert.equal(await page.text('spool-2'), '');
    await waitFor('ready', async () => (!(await app.run<boolean>(`return document.querySelector('[data-testid="spool-select-3"]').disabled;`)) ? true : undefined), 15_000);
    await page.click('[data-testid="spool-select-3"]');
    await waitFor('selected', () => (fake.moonraker.activeSpool === 3 ? true : undefined));
    await waitFor('badge', async () => (/Активна/.test(await page.text('spool-3')) ? true : undefined));
    await page.screenshot('tab-spoolman');
    await page.click('[data-testid="spool-select-3"]');
    await waitFor('cleared', () => (fake.moonraker.activeSpool === null ? true : undefined));
    const posts = fake.moonraker.calls.filter((call) => call.method === 'POST' && call.path === '/server/spoolman/spool_id');
    assert.deepEqual(
      posts.map((call) => call.body),
      [{ spool_id: 3 }, {}],
    );
  });

  test('history shows statistics, the calendar and top files, and deletes an entry after asking', async () => {
    const day = 86400;
    const now = Date.now() / 1000;
    const entry = (id: string, ago: number, status: string, filename: string) => ({
      job_id: id,
      filename,
      status,
      start_time: now - ago * day,
      end_time: now - ago * day + 3600,
      total_duration: 3700,
      print_duration: 3600,
      filament_used: 4200,
      metadata: {},
      exists: true,
    });
    k().history = [
      entry('h1', 0, 'completed', 'bracket.gcode'),
      entry('h2', 1, 'completed', 'bracket.gcode'),
      entry('h3', 1, 'cancelled', 'gear.gcode'),
      entry('h4', 3, 'completed', 'bracket.gcode'),
      entry('h5', 40, 'error', 'vase.gcode'),
      entry('h6', 200, 'completed', 'old.gcode'),
    ];
    k().putFile('gcodes', 'bracket.gcode', 'G1 X1 Y1\n'.repeat(100));
    const row = (id: string) => app.run<string>(`return document.querySelector('[data-testid="history-row"][data-job="' + args[0] + '"]')?.innerText ?? '';`, id);
    await page.boot([printer], `/printer/${printer.id}/history`, {}, { keep: true });
    await waitFor('listed', async () => ((await row('h1')) ? true : undefined));
    assert.equal(await row('h6'), '');
    assert.match(await page.text('history-stats'), /5[\s\S]*60%/);
    assert.match(await page.text('history-top'), /bracket\.gcode[\s\S]*3×/);
    await page.screenshot('tab-history');
    await page.click('[data-testid="history-delete-h3"]');
    await page.clickText('[role=alertdialog] button', 'Удалить');
    await waitFor('deleted', () => (!k().history.some((job) => job.job_id === 'h3') ? true : undefined));
    await waitFor('list updated', async () => ((await row('h3')) === '' ? true : undefined));
    // A row opens the job's details, whose reprint starts the file again.
    await waitFor('confirm closed', async () => ((await dialogText()) === '' ? true : undefined));
    await app.press(`[data-testid="history-row"][data-job="h2"]`);
    assert.match(await page.shown('job-details'), /bracket\.gcode/);
    await page.screenshot('dialog-history-job');
    await page.clickText('[data-testid="job-details"] button', 'Напечатать снова');
    await waitFor('reprinted', () => (k().objects.print_stats!.state === 'printing' ? true : undefined));
    await waitFor(
      'details closed',
      async () => (await app.run<boolean>(`return !document.querySelector('[data-testid="job-details"]') && document.body.style.pointerEvents !== 'none';`)) || undefined,
    );
    k().cancel();
  });
});
