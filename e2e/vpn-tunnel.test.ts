// The VPN page over a real tunnel, as root: the test makes two network
// namespaces joined by a veth pair, runs wireguard-go in the server one and
// starts itself again inside the client one, with its own Xvfb, D-Bus session,
// WebKitWebDriver, hub and identity fakes, so `kelvora0` and its routes are
// made there and never on this machine. A key the hub refuses leads through
// re-registration; then Connect shows "VPN Connected" by the backend's event, the diagnostics show a fresh handshake, the counters,
// `kelvora0`, the address and the routes; Disconnect removes the interface,
// Reconnect brings it back.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Hub } from '../testing/peers/hub/server.ts';
import type { Idp } from '../testing/peers/idp/idp.ts';
import { startApp, waitFor, type App } from './harness.ts';
import { artifacts, pageText, press as pressIn, screenshot, shows as showsIn, signInAndOpen, startSignInPeers } from './screen.ts';
import { insideLab, labUnavailable, runInside, sh } from './netns.ts';

const CLIENT_VETH = '10.38.1.1';
const SERVER_VETH = '10.38.1.2';
const WG_PORT = 51820;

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
    const tag = randomBytes(3).toString('hex');
    const lab: Lab = { client: `kv24-c-${tag}`, server: `kv24-s-${tag}`, iface: `kv24wg${tag}`, serverKey: '' };
    let wireguard: ReturnType<typeof spawn> | undefined;

    before(() => {
      const [vethC, vethS] = [`kv24c${tag}`, `kv24s${tag}`];
      for (const ns of [lab.client, lab.server]) sh('ip', 'netns', 'add', ns);
      sh('ip', '-n', lab.client, 'link', 'add', vethC, 'type', 'veth', 'peer', 'name', vethS, 'netns', lab.server);
      sh('ip', '-n', lab.client, 'addr', 'add', `${CLIENT_VETH}/24`, 'dev', vethC);
      sh('ip', '-n', lab.server, 'addr', 'add', `${SERVER_VETH}/24`, 'dev', vethS);
      for (const [ns, dev] of [[lab.client, vethC], [lab.server, vethS], [lab.client, 'lo'], [lab.server, 'lo']]) sh('ip', '-n', ns, 'link', 'set', dev, 'up');
      wireguard = spawn('ip', ['netns', 'exec', lab.server, 'wireguard-go', '-f', lab.iface], { stdio: 'ignore' });
      const key = sh('wg', 'genkey');
      lab.serverKey = execFileSync('wg', ['pubkey'], { input: key, encoding: 'utf8' }).trim();
      const keyFile = join(mkdtempSync(join(tmpdir(), 'kv24-wg-')), 'key');
      writeFileSync(keyFile, key, { mode: 0o600 });
      const deadline = Date.now() + 10_000;
      while (spawnSync('ip', ['-n', lab.server, 'link', 'show', lab.iface]).status !== 0) {
        if (Date.now() > deadline) throw new Error('wireguard-go did not start');
        spawnSync('sleep', ['0.1']);
      }
      sh('ip', 'netns', 'exec', lab.server, 'wg', 'set', lab.iface, 'private-key', keyFile, 'listen-port', String(WG_PORT));
      sh('ip', '-n', lab.server, 'addr', 'add', '10.99.0.1/24', 'dev', lab.iface);
      sh('ip', '-n', lab.server, 'link', 'set', lab.iface, 'up');
      rmSync(keyFile);
    });

    after(() => {
      wireguard?.kill();
      for (const ns of [lab.client, lab.server]) spawnSync('ip', ['netns', 'del', ns]);
    });

    test('runs inside the client namespace', () => runInside(lab.client, import.meta.filename, lab));
  });
} else {
  const lab = inside;
  describe('the VPN page in the client namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-tunnel-'));
    let hub: Hub;
    let idp: Idp;
    let app: App;
    let stopBus: () => void = () => undefined;

    const text = () => pageText(app);
    const shows = (what: string, timeoutMs?: number) => showsIn(app, what, timeoutMs);
    const press = (label: string) => pressIn(app, label);
    const diagnostics = () => app.run<string>('return document.querySelector("[data-vpn-diagnostics]").innerText;');
    const hasInterface = () => spawnSync('ip', ['link', 'show', 'kelvora0']).status === 0;

    before(async () => {
      mkdirSync(artifacts, { recursive: true });
      const peers = await startSignInPeers(scratch);
      ({ hub, idp } = peers);
      stopBus = () => peers.bus.kill();
      hub.vpn.config = { server_public_key: lab.serverKey, server_endpoint: `${SERVER_VETH}:${WG_PORT}`, allowed_ips: ['10.99.0.0/24'], mtu: 1420 };
      hub.vpn.wg = { ns: lab.server, iface: lab.iface };
      app = await startApp({ env: peers.env });
      await signInAndOpen(app, hub, '/vpn');
      await shows('VPN Disconnected');
    });

    after(async () => {
      await press('Disconnect').catch(() => undefined);
      await app?.close();
      await idp?.close();
      await hub?.close();
      stopBus();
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
      assert.match(card, /Server\s+10\.38\.1\.2:51820/);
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
