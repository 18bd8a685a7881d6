// Hub printers on the review page, signed in with the hub and identity fakes:
// a hub printer reached at its client address (127.0.49.2, a fake printer
// with timelapse videos) lists its recordings, and its catalogue model names
// the printer in the labelling panel; one that does not answer (127.0.49.3)
// offers to connect the VPN, whose connect the hub refuses with a key
// mismatch, so no interface is made on this machine.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import { printerWindow } from '../../harness/printerWindow.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { press, shows, signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

const VIDEO = 'timelapse_gear_PETG_20260101_1000.mp4';
const hubPrinter = (id: number, name: string, host: string) => ({
  id,
  printer_serial: `KV-${id}`,
  printer_name: name,
  is_activated: true,
  access: { status: 'ok' },
  vpn: { ip_address: '', online: true },
  client_ip: host,
  printer_model_key: 'box-one',
});

describe('hub printers on the review page', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-miravell-hub-'));
  const printer = new FakePrinter({ host: '127.0.49.2', mode: 'open', companionTokens: [] });
  let peers: SignInFakes;
  let app: App;
  let page: ReturnType<typeof printerWindow>;

  const choosePrinter = (name: string) => press(app, name, '[data-testid="printer-recordings"] button');

  before(async () => {
    const video = join(scratch, VIDEO);
    execFileSync('ffmpeg', [
      '-hide_banner',
      '-loglevel',
      'error',
      '-y',
      '-f',
      'lavfi',
      '-i',
      'testsrc=size=320x240:rate=10',
      '-t',
      '3',
      '-c:v',
      'libx264',
      '-pix_fmt',
      'yuv420p',
      video,
    ]);
    printer.moonraker.timelapse.put(VIDEO, readFileSync(video), Math.floor(Date.now() / 1000) - 600);
    await printer.start();
    peers = await startSignInPeers(scratch);
    peers.hub.devices.items = [hubPrinter(51, 'Hub Box', '127.0.49.2'), hubPrinter(52, 'Hub Far', '127.0.49.3')];
    peers.hub.devices.catalog = {
      version: 1,
      vendors: [{ key: 'kv', name: 'Kelvora' }],
      models: [{ key: 'box-one', vendor_key: 'kv', name: 'Box One', aliases: [], has_profile: false }],
    };
    app = await startApp({ env: peers.env });
    page = printerWindow(app);
    await signInAndOpen(app, '/miravell');
    await page.shown('printer-recordings', 30_000);
  });
  after(async () => {
    await app?.close();
    await peers?.close();
    await printer.stop();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('a hub printer lists its timelapse videos and its catalogue model names it', async () => {
    await choosePrinter('Hub Box');
    const row = await waitFor(
      'the archive row',
      async () => {
        const rows = await app.run<string[]>(`return [...document.querySelectorAll('[data-testid="archive-row"]')].map((n) => n.innerText);`);
        return rows.length === 1 ? rows[0] : undefined;
      },
      30_000,
      async () => `the card reads: ${await page.text('printer-recordings')}`,
    );
    assert.match(row!, new RegExp(`${VIDEO.replace(/\./g, '\\.')}[\\s\\S]*Not reviewed[\\s\\S]*Watch`));
    await page.screenshot('miravell-hub-printer');

    await press(app, 'Watch', '[data-testid="archive-row"] button');
    await page.shown('video-player');
    await page.click('[data-testid="annotate-toggle"]');
    await waitFor('the panel loaded', async () =>
      (await app.run<boolean>(`return !!document.querySelector('[data-testid="annotation-panel"][data-loaded="true"]');`)) ? true : undefined,
    );
    await page.click('[data-testid="annotation-panel"] summary');
    const field = (name: string) => app.run<string>(`return document.querySelector('[data-testid="context-' + args[0] + '"]').value;`, name);
    await waitFor('the catalogue model', async () => ((await field('printerModel')) === 'Kelvora Box One' ? true : undefined));
    assert.equal(await field('material'), 'PETG');
    assert.match(await page.text('annotation-panel'), /Hub Box/);
    await page.screenshot('annotation-panel-catalogue-model');
    await page.click('[data-testid="player-close"]');
  });

  test('a hub printer out of reach offers to connect the VPN', async () => {
    await choosePrinter('Hub Far');
    await waitFor(
      'the connect button',
      async () => ((await app.run<boolean>(`return !!document.querySelector('[data-testid="archive-connect-vpn"]');`)) ? true : undefined),
      30_000,
    );
    assert.match(await page.text('archive-message'), /Could not load the recordings/);
    await page.screenshot('miravell-connect-vpn');
    // The hub refuses the key, so the connect ends at the hub.
    peers.hub.vpn.keyMismatch = true;
    const registrations = () => peers.hub.log.filter((entry) => entry.path === '/register').length;
    await page.click('[data-testid="archive-connect-vpn"]');
    await waitFor('the connect reached the hub', () => (registrations() > 0 ? true : undefined), 20_000);
    await shows(app, 'Re-registration Required');
  });
});
