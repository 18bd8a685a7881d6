// The VPN page over a real tunnel, as root: a namespace pair with wireguard-go
// in one, and this test run again inside the other with its own Xvfb, D-Bus
// session, WebKitWebDriver, hub and identity fakes, so `kelvora0` and its
// routes are made there and never on this machine. A key the hub refuses
// leads through re-registration; then Connect shows "VPN Connected" by the
// backend's event, the diagnostics a fresh handshake, the counters,
// `kelvora0`, the address and the routes; Disconnect removes the interface,
// Reconnect brings it back.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Hub } from '../testing/peers/hub/server.ts';
import { startApp, waitFor, type App } from './harness.ts';
import { artifacts, pageText, press as pressIn, screenshot, shows as showsIn, signInAndOpen, type SignInPeers, startSignInPeers } from './screen.ts';
import { netnsPair, type NetnsPair, vethA, type WireguardGo, wireguardGo, wgKeys } from './netns.ts';
import { insideLab, labUnavailable, runInside } from './netnsRerun.ts';

// Not the port of vpn-tunnel.test.ts, so the two may share a machine.
const WG_PORT = 51821;

interface Lab {
  client: string;
  server: string;
  iface: string;
  serverKey: string;
}

const inside = insideLab<Lab>();
if (!inside) {
  const skip = labUnavailable(['wg', 'wireguard-go']);
  describe('the VPN page over a real tunnel', { skip: skip ?? false }, () => {
    let pair: NetnsPair;
    let server: WireguardGo;
    let lab: Lab;

    before(async () => {
      pair = netnsPair();
      const keys = wgKeys();
      server = await wireguardGo(pair, pair.a, keys, WG_PORT, '10.99.0.1/24');
      lab = { client: pair.b, server: pair.a, iface: server.iface, serverKey: keys.publicKey };
    });

    after(() => {
      server?.close();
      pair?.close();
    });

    test('runs inside the client namespace', () => runInside(lab.client, import.meta.filename, lab));
  });
} else {
  const lab = inside;
  describe('the VPN page in the client namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-tunnel-'));
    let peers: SignInPeers;
    let hub: Hub;
    let app: App;

    const text = () => pageText(app);
    const shows = (what: string, timeoutMs?: number) => showsIn(app, what, timeoutMs);
    const press = (label: string) => pressIn(app, label);
    const diagnostics = () => app.run<string>('return document.querySelector("[data-vpn-diagnostics]").innerText;');
    const hasInterface = () => spawnSync('ip', ['link', 'show', 'kelvora0']).status === 0;

    before(async () => {
      mkdirSync(artifacts, { recursive: true });
      peers = await startSignInPeers(scratch);
      hub = peers.hub;
      hub.vpn.config = { server_public_key: lab.serverKey, server_endpoint: `${vethA}:${WG_PORT}`, allowed_ips: ['10.99.0.0/24'], mtu: 1420 };
      hub.vpn.wg = { ns: lab.server, iface: lab.iface };
      app = await startApp({ env: peers.env });
      await signInAndOpen(app, '/vpn');
      await shows('VPN Disconnected');
    });

    after(async () => {
      await press('Disconnect').catch(() => undefined);
      await app?.close();
      await peers?.close();
      rmSync(scratch, { recursive: true, force: true });
    });

    test('re-registers after a refused key, then connects, shows the diagnostics, disconnects and reconnects', async () => {
      hub.vpn.keyMismatch = true;
      await press('Connect VPN');
      await shows('Re-registration Required');
      assert.equal(hasInterface(), false);
      hub.vpn.keyMismatch = false;
      await press('Re-register');
      await shows('Re-registration completed successfully!');
      await press('Great!');
      await waitFor('the success dialog closed', async () => ((await text()).includes('Success!') ? undefined : true));

      await press('Connect VPN');
      await shows('VPN Connected', 60_000);
      assert.ok(hasInterface());
      await waitFor('a handshake', async () => {
        await press('Refresh');
        await new Promise((r) => setTimeout(r, 500));
        return /Last handshake\s+\d+ s ago/.test(await diagnostics()) ? true : undefined;
      }, 30_000);
      const card = await diagnostics();
      assert.match(card, /Interface\s+kelvora0/);
      assert.match(card, /Address\s+10\.99\.0\.2\/24/);
      assert.match(card, /Server\s+10\.213\.0\.1:51821/);
      assert.match(card, /Routes \(1\)\s+10\.99\.0\.0\/24/);
      assert.match(card, /Received\s+\d+(\.\d)? (B|KB|MB)/);
      await new Promise((r) => setTimeout(r, 700));
      await screenshot(app, 'vpn-connected');

      await press('Disconnect');
      await shows('VPN Disconnected', 30_000);
      await waitFor('kelvora0 removed', () => (hasInterface() ? undefined : true));

      await press('Connect VPN');
      await shows('VPN Connected', 60_000);
      await press('Reconnect');
      await shows('Reconnecting...');
      await shows('VPN Connected', 60_000);
      assert.ok(hasInterface());
    });
  });
}
