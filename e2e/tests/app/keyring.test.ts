// Saved secrets across the keyrings a user may meet, on one HOME, each run a
// window of its own: the first keyring pairs two printers and keeps a
// printer's API key; with no Secret Service and then with a new keyring that
// lacks the first one's key, pairing and the printer's sign-in are refused
// with texts that say why and the files stay byte for byte; the first
// keyring back finds everything; the new keyring's notice keeps the files
// aside under dated names, after which pairing and the printer's sign-in
// work again. Screenshots go to e2e/artifacts/ (keyring-lost.png: the notice).
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { ownSecretService, screenshot, startApp, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { pageText, press, shows, shownText } from '../../harness/screen.ts';

const KEYRING_MISSING = 'The system keyring is not running or cannot be reached, so nothing secret can be saved. Start the keyring and try again.';
const UNREADABLE = 'The keyring cannot open the secrets saved earlier, so they are not overwritten. See the keyring notice at the bottom of the window.';

describe('saved secrets across keyrings', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-keyrings-'));
  const home = join(scratch, 'home');
  const fakes = ['127.0.61.2', '127.0.61.3', '127.0.61.4'].map((host) => new FakePrinter({ host, mode: 'open', companionTokens: [] }));
  const keyed = new FakePrinter({ host: '127.0.61.5', mode: 'apiKey' });
  const printers = [...fakes.map((fake, i) => localRecord(fake.options.host, `Bench ${i + 1}`)), localRecord(keyed.options.host, 'Keyed')];
  const [first, second, third, keyedRecord] = printers as [
    ReturnType<typeof localRecord>,
    ReturnType<typeof localRecord>,
    ReturnType<typeof localRecord>,
    ReturnType<typeof localRecord>,
  ];
  const data = join(home, 'data', 'tech.kelvora.hub');

  // The sealed files as they lie on disk, by their path below the data folder.
  const secretFiles = (): Record<string, string> => {
    const files: Record<string, string> = {};
    for (const folder of ['auth', 'printers']) {
      for (const name of readdirSync(join(data, folder))) files[`${folder}/${name}`] = readFileSync(join(data, folder, name)).toString('base64');
    }
    return files;
  };
  let firstRun: Record<string, string> = {};

  // A window on the shared HOME over a session bus with the first keyring, the second, or none.
  async function window(keyring: 'first' | 'second' | 'none', body: (app: App) => Promise<void>): Promise<void> {
    const bus = await ownSecretService(join(scratch, keyring), keyring !== 'none');
    const app = await startApp({ home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    try {
      await printerWindow(app).boot(printers, '/', { 'kelvora.workshop.view': 'list', kelvorahub_language: 'en' });
      await body(app);
    } finally {
      await app.close();
      bus.close();
    }
  }

  const pairedToken = (app: App, printerId: string) =>
    app.run<string | null>(`${call} return (await call('plugin:auth|get_paired_token', { printerId: args[0] })).json;`, printerId);
  const unreadable = (app: App) => app.run<{ file: string; kind: string }[]>(`${call} return (await call('unreadable_secret_files', {})).json;`);

  // Pairs the printer from its tile; answers the dialog's error, or null once it closed paired.
  async function pair(app: App, printer: { id: string }): Promise<string | null> {
    await app.press(`[data-printer-id="${printer.id}"] [data-testid=tile-pair]`);
    await shownText(app, 'pair-dialog');
    await printerWindow(app).type('[data-testid=pair-code]', '246810');
    await app.press('[data-testid=pair-submit]');
    const outcome = await waitFor('the pairing to end', () =>
      app
        .run<string | null>(
          `const error = document.querySelector('[data-testid=dialog-error]');
         if (error) return error.innerText.trim();
         return document.querySelector('[data-testid=pair-dialog]') ? null : 'closed';`,
        )
        .then((seen) => seen ?? undefined),
    );
    if (outcome === 'closed') return null;
    await press(app, 'Cancel', '[data-testid=pair-dialog] button');
    return outcome;
  }

  // Enters the printer's API key on its page; answers the form's error, or null once its dashboard opened.
  async function signInToPrinter(app: App): Promise<string | null> {
    const page = printerWindow(app);
    await page.boot(printers, `/printer/${keyedRecord.id}`, { kelvorahub_language: 'en' }, { keep: true });
    await page.shown('printer-sign-in');
    await waitFor('the form enabled', async () => ((await app.run<boolean>(`return document.querySelector('input[name=apiKey]')?.disabled === false;`)) ? true : undefined));
    await page.type('input[name=apiKey]', keyed.moonraker.apiKey);
    await page.click('[data-testid="printer-sign-in"] button[type=submit]');
    return waitFor('the sign-in to end', () =>
      app
        .run<string | null>(
          `if (document.querySelector('[data-testid=printer-dashboard]')) return 'opened';
         return document.querySelector('[data-testid=printer-sign-in] [role=alert]')?.innerText.trim() ?? null;`,
        )
        .then((seen) => (seen === null ? undefined : seen === 'opened' ? null : seen)),
    );
  }

  before(async () => {
    await Promise.all([...fakes, keyed].map((fake) => fake.start()));
  });
  after(async () => {
    await Promise.all([...fakes, keyed].map((fake) => fake.stop()));
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

  test('the first keyring pairs two printers and keeps a printer API key', async () => {
    await window('first', async (app) => {
      assert.equal(await pair(app, first), null);
      assert.equal(await pair(app, second), null);
      assert.equal(await signInToPrinter(app), null);
      assert.equal((await pairedToken(app, first.id))?.length, 36);
      assert.equal((await pairedToken(app, second.id))?.length, 36);
    });
    firstRun = secretFiles();
    assert.deepEqual(Object.keys(firstRun).sort(), ['auth/paired_tokens', 'printers/printer-credentials.json']);
  });

  test('without a Secret Service nothing is read as empty and every save is refused', async () => {
    await window('none', async (app) => {
      assert.deepEqual(await unreadable(app), []);
      assert.equal(await pairedToken(app, first.id), null);
      assert.equal(await pair(app, third), KEYRING_MISSING);
      assert.equal(await signInToPrinter(app), KEYRING_MISSING);
    });
    assert.deepEqual(secretFiles(), firstRun);
  });

  test('a new keyring shows the notice and refuses every save until told otherwise', async () => {
    await window('second', async (app) => {
      await shownText(app, 'printer-tile');
      const notice = await shownText(app, 'secret-files-notice');
      assert.match(notice, /Saved secrets cannot be opened/);
      assert.match(notice, /: printer pairings and printer credentials \(passwords, API keys\)\./);
      await screenshot(app, 'keyring-lost');
      assert.deepEqual(await unreadable(app), [
        { file: 'paired_tokens', kind: 'pairings' },
        { file: 'printer-credentials.json', kind: 'printer_passwords' },
      ]);
      // Put away, the notice comes back with a refused save.
      await press(app, 'Later', '[data-testid=secret-files-notice] button');
      await waitFor('the notice put away', async () => ((await pageText(app)).includes('Saved secrets cannot be opened') ? undefined : true));
      assert.equal(await pair(app, third), UNREADABLE);
      await shownText(app, 'secret-files-notice');
      assert.equal(await signInToPrinter(app), UNREADABLE);
      // The sign-in page meets it too.
      await printerWindow(app).boot(printers, '/login', { kelvorahub_language: 'en' }, { keep: true });
      await shows(app, 'Sign in');
      await shownText(app, 'secret-files-notice');
      await screenshot(app, 'keyring-lost-sign-in');
    });
    assert.deepEqual(secretFiles(), firstRun);
  });

  test('the first keyring back finds every pairing and the API key', async () => {
    await window('first', async (app) => {
      assert.deepEqual(await unreadable(app), []);
      assert.equal((await pairedToken(app, first.id))?.length, 36);
      assert.equal((await pairedToken(app, second.id))?.length, 36);
      const stored = await app.run<string>(`${call} return (await call('load_printer_credentials', {})).json;`);
      assert.deepEqual(JSON.parse(stored), { [keyedRecord.id]: { kind: 'apiKey', apiKey: keyed.moonraker.apiKey } });
    });
    assert.deepEqual(secretFiles(), firstRun);
  });

  test('keeping the files aside lets the new keyring pair and save again, the old files kept whole', async () => {
    await window('second', async (app) => {
      await shownText(app, 'secret-files-notice');
      await app.press('[data-testid=secret-files-start-afresh]');
      await shows(app, 'Until a keyring that opens them comes back, you lose: printer pairings and printer credentials (passwords, API keys).');
      await screenshot(app, 'keyring-lost-confirm');
      await press(app, 'Keep aside and start afresh', '[role=alertdialog] button');
      await waitFor('the notice gone', async () => ((await pageText(app)).includes('Saved secrets cannot be opened') ? undefined : true));
      assert.deepEqual(await unreadable(app), []);
      assert.equal(await pair(app, third), null);
      assert.equal((await pairedToken(app, third.id))?.length, 36);
      assert.equal(await pairedToken(app, first.id), null);
      assert.equal(await signInToPrinter(app), null);
    });
    const now = secretFiles();
    const aside = (name: string) => Object.keys(now).filter((path) => new RegExp(`^${name.replace('.', '\\.')}\\.unreadable-\\d{4}-\\d\\d-\\d\\dT\\d{4}$`).test(path));
    for (const name of ['auth/paired_tokens', 'printers/printer-credentials.json']) {
      assert.equal(aside(name).length, 1, `${name} kept aside once: ${Object.keys(now).join(', ')}`);
      assert.equal(now[aside(name)[0]!], firstRun[name], `${name} kept aside byte for byte`);
      assert.notEqual(now[name], firstRun[name], `${name} written afresh`);
    }
  });
});
