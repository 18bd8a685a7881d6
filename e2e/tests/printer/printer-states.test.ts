// One printer state in every view, against Moonraker fakes on 127.0.63.x
// switched while the window runs: Klipper shut down, HTTP 500 on every path
// (also from the first contact), silence, and Klipper disconnected, beside a
// printer standing by. The list tile, the workshop tag and the printer page
// name the same state, in Russian and in English; the page of the printer that
// went silent keeps its values marked as last known, and says so again when
// reopened. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, unlockKeyring, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

const SERVER_ERROR = 'Internal Server Error: database is locked';

const WORDS = {
  ru: {
    ready: 'Готов',
    klipperOff: 'Klipper не подключён',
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
    klipperOff: 'Klipper disconnected',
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
  const failingFirst = new FakePrinter({ host: '127.0.63.5', mode: 'open' });
  const klipperOff = new FakePrinter({ host: '127.0.63.6', mode: 'open' });
  const standing = new FakePrinter({ host: '127.0.63.7', mode: 'open' });
  const fakes = [shutdown, failing, silent, failingFirst, klipperOff, standing];
  const records = [
    localRecord('127.0.63.2', 'Shut Down'),
    localRecord('127.0.63.3', 'Server Errors'),
    localRecord('127.0.63.4', 'Gone Silent'),
    localRecord('127.0.63.5', 'Failing From The Start'),
    localRecord('127.0.63.6', 'Klipper Off'),
    localRecord('127.0.63.7', 'Standing By'),
  ];
  const [shutdownId, failingId, silentId, failingFirstId, klipperOffId, standingId] = records.map((record) => record.id) as [string, string, string, string, string, string];
  const serverError = { failAll: { code: 500, message: SERVER_ERROR } };
  let app: App;
  let page: ReturnType<typeof printerWindow>;

  before(async () => {
    await unlockKeyring();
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
    klipperOff.moonraker.klipper.restart();
    failing.moonraker.faults = {};
    silent.moonraker.faults = {};
    // Each boot reloads the window, so this printer's first contact is a server error again.
    failingFirst.moonraker.faults = serverError;
  };
  const tile = (id: string) =>
    `(() => { const t = document.querySelector('[data-printer-id="${id}"]'); return t && [t.querySelector('[data-testid=tile-badge]')?.innerText.trim(), t.querySelector('[data-testid=tile-status]')?.innerText.trim()]; })()`;
  // The tag names its state in its accessible label, after the printer's name.
  const tagWord = (id: string) => `document.querySelector('[data-testid="workshop-tag-${id}"]')?.getAttribute('aria-label')?.split(', ')[1]`;
  const go = (path: string) => app.run(`location.hash = '#' + args[0]; return null;`, path);
  const header = () => `document.querySelector('[data-testid=print-state]')?.innerText.trim()`;
  // The page of that printer, not the one before it, names the state.
  const pageSays = (id: string, word: string) =>
    `document.querySelector('[data-testid=printer-name]')?.innerText.trim() === ${JSON.stringify(records.find((record) => record.id === id)!.name)} && ${header()} === ${JSON.stringify(word)}`;

  for (const language of ['ru', 'en'] as const) {
    const words = WORDS[language];
    test(`each printer reads alike in its tile, its workshop tag and its page header (${language})`, async () => {
      healthy();
      await page.boot(records, '/', { 'kelvora.workshop.view': 'list', kelvorahub_language: language });
      // The healthy ones answered once, so each page finds its printer's address.
      for (const id of [shutdownId, failingId, silentId, klipperOffId, standingId])
        await page.until(`(${tile(id)})?.[0] === ${JSON.stringify(words.ready)}`, `${id} ready on its tile`, 40_000);

      // The silent printer's page is open, its nozzle read, when the printers change.
      await go(`/printer/${silentId}`);
      await page.until(`document.querySelector('[data-testid=heater-temp-extruder]')?.innerText.trim() === '200.1°C'`, 'the nozzle read');

      shutdown.moonraker.klipper.shutdown("Lost communication with MCU 'mcu'");
      failing.moonraker.faults = serverError;
      silent.moonraker.faults = { stall: true };
      klipperOff.moonraker.klipper.setKlippyState('disconnected');

      await page.until(`${header()} === ${JSON.stringify(words.notResponding)}`, 'the silent printer not responding', 60_000);
      assert.equal(await page.text('last-known-values'), words.lastKnown);
      // Its socket is still open, but that is no live link.
      assert.equal(await app.run(`return document.querySelector('[data-testid=socket-state]').dataset.connected;`), 'false');
      assert.deepEqual(await app.run(`const t = document.querySelector('[data-testid=heater-temp-extruder]'); return [t.innerText.trim(), t.dataset.stale];`), ['200.1°C', 'true']);
      if (language === 'ru') await page.screenshot('page-offline-stale');

      await go('/');
      const ids = [shutdownId, failingId, silentId, failingFirstId, klipperOffId, standingId];
      const shown = [words.error, words.notResponding, words.notResponding, words.notResponding, words.klipperOff, words.ready];
      await page.until(`JSON.stringify([${ids.map(tile).join(', ')}]) === ${JSON.stringify(JSON.stringify(shown.map((word) => [word, word])))}`, 'the tiles', 60_000);
      if (language === 'ru') await page.screenshot('list-shutdown');

      await page.clickText('[data-testid=view-toggle] button', language === 'ru' ? 'Цех' : 'Workshop');
      await page.until(`JSON.stringify([${ids.map(tagWord).join(', ')}]) === ${JSON.stringify(JSON.stringify(shown))}`, 'the workshop tags', 60_000);

      // The silent printer's page was read when it went silent.
      const pages: [string, string][] = [
        [shutdownId, words.error],
        [failingId, words.notResponding],
        [klipperOffId, words.klipperOff],
        [standingId, words.ready],
        [failingFirstId, words.notResponding],
      ];
      for (const [id, word] of pages) {
        await go(`/printer/${id}`);
        await page.until(pageSays(id, word), `${word} in the header of ${id}`, 60_000);
      }
      // Failing from the first contact, a printer is named as one failing later is.
      await page.until(
        `document.querySelector('[data-testid=print-status-unreached]')?.innerText.trim() === ${JSON.stringify(words.unreached)}`,
        'the printer failing from the start named',
        60_000,
      );
      // Reopened, the silent printer's page tells its state from its first request's time-out.
      await go(`/printer/${silentId}`);
      await page.until(pageSays(silentId, words.notResponding), 'the reopened silent printer not responding', 45_000);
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
