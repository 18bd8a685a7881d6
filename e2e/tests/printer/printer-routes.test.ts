// One route per printer, wherever it is opened: signed in at the hub and
// identity fakes, a hub printer (serial KV-95, reached at 127.0.95.2) and a
// local printer linked to a hub device (127.0.95.3) are opened from the home
// page's list, the workshop's dock and the production fleet tab. Each lands on
// the printer page whose sidebar row is marked, with the printer's tab rows
// under it. The hub printer's list tile asks for the VPN first, so it is opened
// from the workshop and production only. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { signedIn, type Page } from '../../harness/fleetPage.ts';
import { unlockKeyring, waitFor } from '../../harness/harness.ts';
import { startSignInFakes, type SignInFakes } from '../../harness/peers.ts';
import { localRecord } from '../../harness/printerWindow.ts';
import { dockTakesPresses, settled } from '../../harness/workshopPage.ts';

const HUB_DEVICE = 95;
const LINKED_DEVICE = 96;
const hubPrinter = {
  id: HUB_DEVICE,
  printer_serial: 'KV-95',
  printer_name: 'Hub Route',
  is_activated: true,
  access: { status: 'ok' },
  vpn: { ip_address: '127.0.95.2', online: true },
};
const local = localRecord('127.0.95.3', 'Local Route', { hubDeviceId: LINKED_DEVICE, channel: 'lan', hubAccountSub: 'ann' });

describe('printer routes', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-printer-routes-'));
  const hubFake = new FakePrinter({ host: '127.0.95.2', mode: 'open' });
  const localFake = new FakePrinter({ host: '127.0.95.3', mode: 'open' });
  let signIn: SignInFakes;

  before(async () => {
    await unlockKeyring();
    signIn = await startSignInFakes(scratch);
    signIn.idp.users.get('ann')!.groups = ['company:7'];
    signIn.hub.devices.items = [hubPrinter];
    signIn.hub.production.addDevice({ device_id: HUB_DEVICE });
    signIn.hub.production.addDevice({ device_id: LINKED_DEVICE });
    await Promise.all([hubFake.start(), localFake.start()]);
  });

  after(async () => {
    await Promise.all([hubFake.stop(), localFake.stop()]);
    await signIn?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  /** Waits for the printer page at `hash`, its sidebar row marked and its tab rows listed under it. */
  const landsOn = async (page: Page, routeId: string, hash: string, shot: string) => {
    await waitFor(
      `the page at ${hash}`,
      async () => ((await page.run<boolean>('return location.hash === args[0] && !!document.querySelector("[data-testid=printer-page]");', hash)) ? true : undefined),
      30_000,
    );
    const marked = await waitFor(`the marked row of ${routeId}`, async () => {
      const rows = await page.run<string[]>('return [...document.querySelectorAll("[data-sidebar-row][data-active=true]")].map((row) => row.dataset.sidebarRow);');
      return rows.length ? rows : undefined;
    });
    assert.deepEqual(marked, [`printer:${routeId}`]);
    const tabs = await waitFor(`the tab rows of ${routeId}`, async () => {
      const rows = await page.run<string[]>(
        'return [...document.querySelectorAll(`[data-printer-row="${args[0]}"] [data-printer-tab]`)].map((tab) => tab.dataset.printerTab);',
        routeId,
      );
      return rows.includes('files') ? rows : undefined;
    });
    assert.equal(tabs[0], 'dashboard');
    assert.equal(await page.run('return document.querySelector("[data-printer-tab][data-active=true]")?.dataset.printerTab;'), 'dashboard');
    await page.screenshot(shot);
  };
  const home = (page: Page) => page.run('location.hash = "#/"; return null;');
  const storage = (view: 'list' | 'workshop') => ({
    'kelvora:local-printers': JSON.stringify([local]),
    'kelvora.workshop.view': view,
    'production.guide.seen.v2': '1',
    sidebar_pinned: 'true',
  });
  const localHash = `#/printer/${encodeURIComponent(local.id)}`;

  test('from the home list and the production fleet tab', async () => {
    await signedIn({ env: signIn.env, storage: storage('list') }, async (page) => {
      await page.click(`[data-printer-id="${local.id}"] [data-testid=tile-open]`);
      await landsOn(page, local.id, localHash, 'printer-route-home-local');

      for (const [record, routeId, hash] of [
        [local, local.id, localHash],
        [hubPrinter, 'KV-95', '#/printer/KV-95'],
      ] as const) {
        await page.run('location.hash = "#/production"; return null;');
        await page.click(`[data-tile-name="${record.id}"]`);
        await landsOn(page, routeId, hash, `printer-route-production-${record === local ? 'local' : 'hub'}`);
      }
    });
  });

  test('from the workshop dock', async () => {
    await signedIn({ env: signIn.env, storage: storage('workshop') }, async (page) => {
      for (const [id, routeId, hash] of [
        [local.id, local.id, localHash],
        [String(HUB_DEVICE), 'KV-95', '#/printer/KV-95'],
      ]) {
        await home(page);
        await page.testId('workshop-home', 30_000);
        // Tags ride on the scene: click one once the camera has come to rest.
        await settled(page);
        await page.click(`[data-testid="workshop-tag-${id}"]`);
        await waitFor(
          `the dock of ${id}`,
          async () => ((await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === id ? true : undefined),
          30_000,
        );
        await settled(page);
        await dockTakesPresses(page);
        await page.click('[data-testid=dock-open]');
        await landsOn(page, routeId, hash, `printer-route-workshop-${routeId === 'KV-95' ? 'hub' : 'local'}`);
      }
    });
  });
});
