// One printer state in every view, against Moonraker fakes on 127.0.63.x
// switched while the window runs: Klipper shut down, HTTP 500 on every path,
// and silence. The list tile, the workshop tag and the printer page name the
// same state, in Russian and in English; the page of the printer that went
// silent keeps its values marked as last known. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, unlockKeyring, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

const SERVER_ERROR = 'Internal Server Error: database is locked';

const WORDS = {
  ru: {
    ready: 'Готов',
    error: 'Ошибка',
    notResponding: 'Не отвечает',
    unreached: `Принтер не отвечает · HTTP 500: ${SERVER_ERROR}`,
    lastKnown: 'Принтер перестал отвечать: показаны последние известные значения',
    macros: `Не удалось загрузить макросы · HTTP 500: ${SERVER_ERROR}`,
    typo: 'FOO_BAR',
    refusal: 'Ошибка выполнения: Unknown command:"FOO_BAR"',
  },
  en: {
    ready: 'Ready',
    error: 'Error',
    notResponding: 'Not responding',
    unreached: `The printer is not responding · HTTP 500: ${SERVER_ERROR}`,
    lastKnown: 'The printer stopped answering: these are its last known values',
    macros: `Failed to load macros · HTTP 500: ${SERVER_ERROR}`,
    typo: 'BAR_FOO',
    refusal: 'Execution error: Unknown command:"BAR_FOO"',
  },
};

describe('printer states in every view', () => {
  const shutdown = new FakePrinter({ host: '127.0.63.2', mode: 'open' });
  const failing = new FakePrinter({ host: '127.0.63.3', mode: 'open' });
  const silent = new FakePrinter({ host: '127.0.63.4', mode: 'open' });
  const fakes = [shutdown, failing, silent];
  const records = [localRecord('127.0.63.2', 'Shut Down'), localRecord('127.0.63.3', 'Server Errors'), localRecord('127.0.63.4', 'Gone Silent')];
  const [shutdownId, failingId, silentId] = records.map((record) => record.id) as [string, string, string];
  let app: App;
  let page: ReturnType<typeof printerWindow>;

  before(async () => {
    unlockKeyring();
    silent.moonraker.klipper.set('extruder', { temperature: 200.1, target: 0, power: 0 });
    await Promise.all(fakes.map((fake) => fake.start()));
    app = await startApp();
    page = printerWindow(app);
  });
  after(async () => {
    await app?.close();
    await Promise.all(fakes.map((fake) => fake.stop()));
  });

  const healthy = () => {
    shutdown.moonraker.klipper.restart();
    failing.moonraker.faults = {};
    silent.moonraker.faults = {};
  };
  const tile = (id: string) =>
    `(() => { const t = document.querySelector('[data-printer-id="${id}"]'); return t && [t.querySelector('[data-testid=tile-badge]')?.innerText.trim(), t.querySelector('[data-testid=tile-status]')?.innerText.trim()]; })()`;
  // The tag names its state in its accessible label, after the printer's name.
  const tagWord = (id: string) => `document.querySelector('[data-testid="workshop-tag-${id}"]')?.getAttribute('aria-label')?.split(', ')[1]`;
  const go = (path: string) => app.run(`location.hash = '#' + args[0]; return null;`, path);
  const header = () => `document.querySelector('[data-testid=print-state]')?.innerText.trim()`;

  for (const language of ['ru', 'en'] as const) {
    const words = WORDS[language];
    test(`a shut-down, a failing and a silent printer read alike everywhere (${language})`, async () => {
      healthy();
      await page.boot(records, '/', { 'kelvora.workshop.view': 'list', kelvorahub_language: language });
      // All three answered once, so each page finds its printer's address.
      for (const id of [shutdownId, failingId, silentId]) await page.until(`(${tile(id)})?.[0] === ${JSON.stringify(words.ready)}`, `${id} ready on its tile`, 40_000);

      // The silent printer's page is open, its nozzle read, when the printers change.
      await go(`/printer/${silentId}`);
      await page.until(`document.querySelector('[data-testid=heater-temp-extruder]')?.innerText.trim() === '200.1°C'`, 'the nozzle read');

      shutdown.moonraker.klipper.shutdown("Lost communication with MCU 'mcu'");
      failing.moonraker.faults = { failAll: { code: 500, message: SERVER_ERROR } };
      silent.moonraker.faults = { stall: true };

      await page.until(`${header()} === ${JSON.stringify(words.notResponding)}`, 'the silent printer not responding', 60_000);
      assert.equal(await page.text('last-known-values'), words.lastKnown);
      assert.deepEqual(await app.run(`const t = document.querySelector('[data-testid=heater-temp-extruder]'); return [t.innerText.trim(), t.dataset.stale];`), ['200.1°C', 'true']);
      if (language === 'ru') await page.screenshot('page-offline-stale');

      await go('/');
      await page.until(
        `JSON.stringify([${tile(shutdownId)}, ${tile(failingId)}, ${tile(silentId)}]) === ${JSON.stringify(
          JSON.stringify([
            [words.error, words.error],
            [words.notResponding, words.notResponding],
            [words.notResponding, words.notResponding],
          ]),
        )}`,
        'the tiles',
        60_000,
      );
      if (language === 'ru') await page.screenshot('list-shutdown');

      await page.clickText('[data-testid=view-toggle] button', language === 'ru' ? 'Цех' : 'Workshop');
      await page.until(
        `JSON.stringify([${tagWord(shutdownId)}, ${tagWord(failingId)}, ${tagWord(silentId)}]) === ${JSON.stringify(JSON.stringify([words.error, words.notResponding, words.notResponding]))}`,
        'the workshop tags',
        60_000,
      );

      // The silent printer's page was read when it went silent.
      const pages: [string, string][] = [
        [shutdownId, words.error],
        [failingId, words.notResponding],
      ];
      for (const [id, word] of pages) {
        await go(`/printer/${id}`);
        await page.until(`${header()} === ${JSON.stringify(word)} && document.querySelector('[data-testid=printer-page]')`, `${word} in the header of ${id}`, 60_000);
      }
      await go(`/printer/${failingId}`);
      await page.until(
        `document.querySelector('[data-testid=print-status-unreached]')?.innerText.trim() === ${JSON.stringify(words.unreached)}`,
        'the failing printer named',
        60_000,
      );
      assert.equal(await page.text('print-state'), words.notResponding);
      await page.until(`document.querySelector('[data-testid=macros-error]')?.innerText.trim() === ${JSON.stringify(words.macros)}`, 'the macros failure named');
      if (language === 'ru') await page.screenshot('page-server-errors');
      await go('/');
    });

    test(`a console typo shows one error line and no Klipper alert (${language})`, async () => {
      healthy();
      await page.boot(records, `/printer/${shutdownId}/console`, { kelvorahub_language: language });
      await page.until(`document.querySelector('[data-testid=console-input]') && document.querySelector('[data-testid=quick-G28]')?.disabled === false`, 'the console ready');
      await page.type('[data-testid=console-input]', words.typo);
      await page.click('[data-testid=console-send]');
      await page.until(`document.querySelector('[data-testid=console-refusal]')?.innerText.trim() === ${JSON.stringify(words.refusal)}`, 'the refusal');
      // A later line on the socket proves Klipper's own "!!" line has been taken in.
      shutdown.moonraker.klipper.respond('// after the typo');
      await page.until(`document.querySelector('[data-testid=console-log]')?.innerText.includes('after the typo')`, 'the later line');
      const log = await page.text('console-log');
      // Each language sends its own typo: the printer's G-code store keeps the earlier ones.
      assert.equal(log.split('\n').filter((line) => line.includes(`Unknown command:"${words.typo}"`)).length, 1, log);
      assert.equal(await app.run('return document.querySelector("[data-testid=alert-chip]")?.innerText ?? null;'), null);
    });
  }
});
