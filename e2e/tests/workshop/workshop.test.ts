// The workshop home in the real window: local printers live from Moonraker
// fakes on 127.0.47.x in mixed states stand in the scene with their tags; the
// dock of a printing and an idle printer sends light, speed, Z and heater
// commands that the fakes apply. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { waitFor } from '../../harness/harness.ts';
import { confirmPress, mixedFleet, pressKey, ringItems, settled, tagState as tagStateOf } from '../../harness/workshopPage.ts';

const uuid = (n: number) => `00000000-0000-4000-8000-0000000047${String(n).padStart(2, '0')}`;
const local = (n: number, host: string, name: string, model: string | null = null) => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name,
  host,
  port: null,
  addedAt: `2026-01-0${n}T10:00:00.000Z`,
  catalogModelKey: model,
});

describe('workshop home', () => {
  const { printing, idle, fakes } = mixedFleet('127.0.47');

  const suite = signedInSuite('workshop', fakes, () => {
    const k = printing.moonraker.klipper;
    k.putFile('gcodes', 'bracket.gcode', 'G1 X10\n'.repeat(200));
    k.set('print_stats', { state: 'printing', filename: 'bracket.gcode', print_duration: 1800, info: { current_layer: 40, total_layer: 120 } });
    k.set('output_pin caselight', { value: 0 });
    k.set('extruder', { temperature: 215, target: 215 });
    idle.moonraker.klipper.set('bed_mesh', {
      probed_matrix: [
        [0, 0.04, 0.08],
        [0.02, 0.05, 0.1],
        [0.03, 0.07, 0.12],
      ],
    });
    // A clean run that ended half a minute ago, 30 g of its 40 g file used.
    const now = Date.now() / 1000;
    idle.moonraker.klipper.history.unshift({
      job_id: '000001',
      filename: 'hook.gcode',
      status: 'completed',
      start_time: now - 90,
      end_time: now - 30,
      total_duration: 60,
      print_duration: 60,
      filament_used: 750,
      metadata: { filament_total: 1000, filament_weight_total: 40 },
      exists: true,
    });
  });

  const tagState = (page: Page, n: number) => tagStateOf(page, `local:${uuid(n)}`);
  const received = (fake: FakePrinter, line: string) =>
    waitFor(`"${line}" on ${fake.options.host}`, () => (fake.moonraker.klipper.received.includes(line) ? true : undefined), 15_000);
  const key = pressKey;
  const enter = (page: Page, css: string) =>
    page.run('document.querySelector(args[0]).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); return null;', css);

  test('printers in mixed states stand in the scene and the dock acts on them', async () => {
    const stored = [
      local(1, '127.0.47.2', 'Voron Printing'),
      local(2, '127.0.47.3', 'Cabinet Idle', 'rk730'),
      local(3, '127.0.47.4', 'X-Max Paused', 'x-max3'),
      local(4, '127.0.47.5', 'Broken MCU'),
      local(5, '127.0.47.6', 'Silent'),
    ];
    await suite.session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await page.shows('Устройства (5)');
      await waitFor(
        'live states on the tags',
        async () => {
          const states = await Promise.all([1, 2, 3, 4, 5].map((n) => tagState(page, n)));
          return states.join(' ') === 'printing idle paused error muted' ? true : undefined;
        },
        40_000,
      );
      const summary = await page.testId('workshop-summary');
      assert.match(summary, /1\s*печата/i);
      assert.match(summary, /1\s*ошиб/i);
      assert.match(await page.run<string>('return document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`).textContent;', `local:${uuid(1)}`), /60%/);
      // Today: one clean run with its grams; the silent printer leaves the figures partial.
      await waitFor("today's figures", async () => ((await page.testId('today-runs')) === '1 из 1' ? true : undefined), 20_000);
      assert.equal(await page.testId('today-grams'), '30 г');
      assert.match(await page.testId('today-panel'), /ответили 4 из 5/);
      await settled(page);
      await page.screenshot('workshop-overview');

      // The printing printer's dock: light, speed (one M220 with the last value) and Z.
      await page.click(`[data-testid="workshop-tag-local:${uuid(1)}"]`);
      await waitFor('the printing dock', async () =>
        (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === `local:${uuid(1)}` ? true : undefined,
      );
      assert.equal(await page.testId('dock-progress'), '60%');
      await page.click('[data-testid=dock-light]');
      await waitFor('the light on', () => (printing.moonraker.klipper.objects['output_pin caselight']?.value === 1 ? true : undefined), 15_000);
      await page.testId('slider-speed');
      await waitFor('speed known', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=slider-speed]").disabled;')) ? true : undefined));
      for (const value of ['120', '135', '150']) await page.type('[data-testid=slider-speed]', value);
      await received(printing, 'M220 S150');
      assert.deepEqual(
        printing.moonraker.klipper.received.filter((line) => line.startsWith('M220')),
        ['M220 S150'],
      );
      await page.click('[data-testid=z-raise]');
      await received(printing, 'SET_GCODE_OFFSET Z_ADJUST=0.01 MOVE=1');
      await waitFor('the new offset', async () =>
        (await page.testId('z-offset')).startsWith('+0,010') || (await page.testId('z-offset')).startsWith('+0.010') ? true : undefined,
      );
      await settled(page);
      await page.screenshot('workshop-dock-printing');

      // The idle printer's dock: the bed heater set by typing (checked idle first).
      await page.click(`[data-testid="workshop-tag-local:${uuid(2)}"]`);
      await waitFor('the idle dock', async () =>
        (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === `local:${uuid(2)}` ? true : undefined,
      );
      // The dock holds presses back for a moment after its tiles move: press the card until its dial opens.
      await waitFor('the bed dial', async () => {
        await page.click('[data-testid=heater-heater_bed]');
        return (await page.run<boolean>('return !!document.querySelector("[data-testid=dial-number-heater_bed]");')) ? true : undefined;
      });
      await waitFor('the bed dial typing', async () => {
        if (await page.run<boolean>('return !!document.querySelector("[data-testid=dial-input-heater_bed]");')) return true;
        await page.run('document.querySelector("[data-testid=dial-number-heater_bed]")?.click();');
        await new Promise((resolve) => setTimeout(resolve, 300));
        return undefined;
      });
      await page.type('[data-testid=dial-input-heater_bed]', '60');
      await enter(page, '[data-testid=dial-input-heater_bed]');
      await received(idle, 'SET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=60');
      await waitFor(
        'the bed target shown',
        async () => ((await page.run<string>('return document.querySelector("[data-testid=dial-under]")?.innerText ?? "";')).includes('→ 60') ? true : undefined),
        15_000,
      );
      await page.click('[data-testid=dial-close]');
      await page.testId('dock-tile-mesh');
      await settled(page);
      await page.screenshot('workshop-dock-idle');

      // Enter opens the ring of the focused printer; typing searches its actions; cancel needs two presses.
      await page.click(`[data-testid="workshop-tag-local:${uuid(1)}"]`);
      await waitFor('the printing dock again', async () =>
        (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === `local:${uuid(1)}` ? true : undefined,
      );
      await settled(page);
      await key(page, 'Enter');
      await page.testId('ring-menu');
      assert.deepEqual(await ringItems(page), ['pause', 'zOffset', 'open', 'recancel', 'cancel']);
      await page.screenshot('workshop-ring');
      for (const letter of 'стоп') await key(page, letter);
      await waitFor('the search results', async () => ((await ringItems(page)).join(' ') === 'pause cancel' ? true : undefined));
      await page.screenshot('workshop-ring-search');
      assert.match(await confirmPress(page, 'ring-cancel'), /Ещё раз: отмена/);
      await waitFor('the print cancelled', () => (printing.moonraker.klipper.objects.print_stats?.state === 'cancelled' ? true : undefined), 15_000);
      await page.gone('Ещё раз: отмена');

      // The silent printer's ring opens the printer diagnostics.
      await page.click(`[data-testid="workshop-tag-local:${uuid(5)}"]`);
      await waitFor('the silent dock', async () =>
        (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === `local:${uuid(5)}` ? true : undefined,
      );
      await settled(page);
      await key(page, 'Enter');
      await page.testId('ring-menu');
      await page.click('[data-testid=ring-diagnostics]');
      await page.testId('diagnostics-band', 30_000);
      await page.screenshot('workshop-diagnostics');
      await page.click('[data-testid=dialog-diagnostics] button[aria-label="Закрыть"]');
      await waitFor('the diagnostics closed', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=diagnostics-band]");')) ? true : undefined));

      // Rest mode covers the window and tours the printers from the first; Escape leaves it.
      await page.click('[data-testid=rest-button]');
      await waitFor('the rest overlay', async () => ((await page.testId('rest-printer')).includes('Voron Printing') ? true : undefined));
      assert.equal(await page.run('return document.querySelector("[data-testid=printer-dock]");'), null);
      await settled(page);
      await page.screenshot('workshop-rest');
      await key(page, 'Escape');
      await page.gone('Esc: выйти');
      await page.testId('workshop-summary');

      // The model look is kept for the next visit.
      await page.press('Модели', '[data-testid=look-switch] button');
      assert.equal(await page.run('return localStorage.getItem("kelvora.workshop.look");'), 'model');
      await settled(page);
      await page.screenshot('workshop-model-look');
      await suite.app.reload();
      await page.testId('workshop-home', 30_000);
      assert.equal(await page.run('return document.querySelector("[data-testid=look-switch] [aria-checked=true]")?.textContent;'), 'Модели');
    });
  });

  test('a scene start left unconfirmed shows the list once, then the workshop again', async () => {
    const stored = [local(1, '127.0.47.2', 'Voron Printing')];
    await suite.session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      // A mark left by a scene start that never drew (the window died in the driver).
      await page.testId('workshop-home', 30_000);
      await page.run('location.hash = "#/settings"; return null;');
      await waitFor('the dashboard left', async () => ((await page.run('return document.querySelector("[data-testid=dashboard]");')) === null ? true : undefined));
      await page.run('localStorage.setItem("kelvora.workshop.sceneStart", "1"); location.hash = "#/dashboard"; return null;');
      await page.shows('Цех перестал рисоваться');
      assert.equal(await page.run('return document.querySelector("[data-testid=dashboard]")?.dataset.view;'), 'list');
      assert.equal(await page.run('return localStorage.getItem("kelvora.workshop.sceneStart");'), null);
      await page.screenshot('workshop-scene-lost');
      await page.run('location.hash = "#/settings"; return null;');
      await page.gone('Цех перестал рисоваться');
      await page.run('location.hash = "#/dashboard"; return null;');
      await page.testId('workshop-home', 30_000);
      await waitFor('the start confirmed', async () => ((await page.run('return localStorage.getItem("kelvora.workshop.sceneStart");')) === null ? true : undefined), 20_000);
    });
  });
});
