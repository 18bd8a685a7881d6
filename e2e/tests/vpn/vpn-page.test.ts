// The VPN page in the real window against the hub and identity fakes, without
// root: the disconnected page with its diagnostics, a connect the hub refuses
// with another error ("Connection error: …"), and the key-mismatch path
// through the re-registration dialog to its success notice, after which the
// device is unregistered and no connect has been started (a successful
// connect would make `kelvora0` on this machine; the tunnel round runs in
// vpn-tunnel.test.ts); then automatic connection across a restart.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Hub } from '../../../testing/peers/hub/server.ts';
import { screenshot, startApp, waitFor, type App } from '../../harness/harness.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { pageText, press as pressIn, shows as showsIn, signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

describe('the VPN page', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-page-'));
  let peers: SignInFakes;
  let hub: Hub;
  let app: App;
  let env: Record<string, string>;
  // Kept across a restart of the application.
  const home = join(scratch, 'home');

  const text = () => pageText(app);
  const shows = (what: string) => showsIn(app, what);
  const press = (label: string) => pressIn(app, label);
  const shot = (name: string) => screenshot(app, name);
  // The page's alerts go to the driver; each is read and accepted.
  const alertText = () =>
    waitFor('an alert', async () => {
      try {
        const shown = await app.client.getAlertText();
        await app.client.acceptAlert();
        return shown;
      } catch {
        return undefined;
      }
    });

  before(async () => {
    // The key file is sealed in a Secret Service of this test's own session bus.
    peers = await startSignInPeers(scratch);
    ({ hub, env } = peers);
    mkdirSync(home);
    app = await startApp({ env, home });
    await signInAndOpen(app, '/vpn');
  });

  after(async () => {
    await app?.close();
    await peers?.close();
    // A web process can go on writing its shader cache in the kept home for a moment.
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('shows the disconnected tunnel with its diagnostics', async () => {
    await shows('VPN Disconnected');
    await shows('• KelvoraVPN Tunnel');
    await shows('Routes (0)');
    const card = await app.run<string>('return document.querySelector("[data-vpn-diagnostics]").innerText;');
    assert.match(card, /Last handshake\s+the tunnel state could not be read: Tunnel is not running/);
    assert.match(card, /Address\s+—/);
    await shot('vpn-disconnected');
  });

  test('a refused connect alerts with the backend text', async () => {
    hub.vpn.scripted.set('register', { status: 503, body: '{"detail":"maintenance"}' });
    await press('Connect VPN');
    const shown = await alertText();
    assert.match(shown, /^Connection error: .*503/);
    await shows('VPN Disconnected');
  });

  test('a key mismatch leads through re-registration to its success notice', async () => {
    hub.vpn.keyMismatch = true;
    await shows('Connect VPN');
    await waitFor('the button enabled', async () =>
      (await app.run<boolean>(`return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Connect VPN' && !b.disabled);`)) ? true : undefined,
    );
    await press('Connect VPN');
    await shows('Re-registration Required');
    await shows('all previously linked printers will be unlinked');
    await shot('vpn-reregistration');
    hub.vpn.keyMismatch = false;
    const registrations = () => hub.log.filter((entry) => entry.path === '/register').length;
    const before = registrations();
    await press('Re-register');
    await shows('Re-registration completed successfully! A new key has been saved. You can now connect to VPN.');
    await waitFor('the re-registration dialog gone', async () => (!(await text()).includes('Re-registration Required') ? true : undefined));
    await new Promise((r) => setTimeout(r, 600));
    await shot('vpn-reregistration-success');
    const status = await app.run<Record<string, unknown>>(
      `const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:vpn|vpn_registration_status'),
         { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
       return await response.json();`,
    );
    assert.equal(status.is_registered, false);
    await press('Great!');
    await shows('VPN Disconnected');
    assert.equal(registrations(), before);
  });

  test('automatic connection is stored as a boolean and runs after a restart', async () => {
    const setting = () =>
      app.run<unknown>(
        `const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:device|settings_get'),
           { method: 'POST', body: JSON.stringify({ key: 'vpn_auto_connect' }), headers: { 'Content-Type': 'application/json' } });
         return await response.json();`,
      );
    await app.press(`[data-vpn-auto-connect] [role=switch]`);
    await waitFor('the setting stored', async () => ((await setting()) === true ? true : undefined));
    // The hub refuses the key, so the automatic connect ends at the hub and no interface is made here.
    hub.vpn.keyMismatch = true;
    const registrations = () => hub.log.filter((entry) => entry.path === '/register').length;
    const before = registrations();
    await app.close();
    app = await startApp({ env, home });
    await waitFor('the automatic connect', () => (registrations() > before ? true : undefined), 30_000);
    assert.equal(await setting(), true);
  });
});
