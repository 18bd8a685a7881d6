// The VPN page over a real tunnel, as root: a namespace pair with wireguard-go
// in one, and this test run again inside the other with its own Xvfb, D-Bus
// session, WebKitWebDriver, hub and identity fakes, so `kelvora0` and its
// routes are made there and never on this machine. A key the hub refuses
// leads through re-registration; then Connect shows "VPN Connected" by the
// backend's event, the diagnostics a fresh handshake, the counters,
// `kelvora0`, the address and the routes; Disconnect removes the interface,
// Reconnect brings it back. A hub printer at the server's tunnel address then
// opens through `kelvora0`: its companion (a fake in the client namespace,
// reached only by a relay on 10.99.0.1:7200 in the server namespace) takes the
// hub token, and the page shows the device's access list. With the VPN
// turned off, the review page cannot read that printer and offers "Connect VPN
// and load recordings"; pressing it connects the tunnel and lists the
// companion's recordings.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Hub } from '../../../testing/peers/hub/server.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { screenshot, startApp, waitFor, type App } from '../../harness/harness.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { pageText, press as pressIn, shows as showsIn, signInAndOpen, startSignInPeers } from '../../harness/screen.ts';
import { netnsPair, type NetnsPair, relay, type Relay, vethA, type WireguardGo, wireguardGo, wgKeys } from '../../net/netns.ts';
import { insideLab, labUnavailable, runInside } from '../../net/netnsRerun.ts';

// Not the port of vpn-tunnel.test.ts, so the two may share a machine.
const WG_PORT = 51821;
const SERVER_TUNNEL_ADDRESS = '10.99.0.1';
const HUB_PRINTER = 61;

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

    test('runs inside the client namespace', () => runInside(lab.client, import.meta.filename, lab, 3));
  });
} else {
  const lab = inside;
  describe('the VPN page in the client namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-tunnel-'));
    let peers: SignInFakes;
    let hub: Hub;
    let app: App;

    const text = () => pageText(app);
    const shows = (what: string, timeoutMs?: number) => showsIn(app, what, timeoutMs);
    const press = (label: string) => pressIn(app, label);
    const diagnostics = () => app.run<string>('return document.querySelector("[data-vpn-diagnostics]").innerText;');
    const hasInterface = () => spawnSync('ip', ['link', 'show', 'kelvora0']).status === 0;

    // The hub printer's companion: a fake in this namespace, reached through the tunnel by a relay on
    // the server's tunnel address, taking the account's hub token as the one on a printer checks it with the hub.
    async function withTunnelPrinter(body: (printer: FakePrinter) => Promise<void>): Promise<void> {
      const printer = new FakePrinter({ host: '127.0.0.1', mode: 'open', companionTokens: [] });
      let tunnelRelay: Relay | undefined;
      try {
        await printer.start();
        tunnelRelay = await relay(lab.server, lab.client, 7200, 7200, SERVER_TUNNEL_ADDRESS);
        const bearer = [...hub.log]
          .reverse()
          .map((entry) => entry.headers.authorization)
          .find((value) => typeof value === 'string');
        assert.ok(typeof bearer === 'string' && bearer.startsWith('Bearer '));
        printer.companionTokens.add(bearer.slice(7));
        await body(printer);
      } finally {
        tunnelRelay?.close();
        await printer.stop();
      }
    }

    before(async () => {
      peers = await startSignInPeers(scratch);
      hub = peers.hub;
      hub.vpn.config = { server_public_key: lab.serverKey, server_endpoint: `${vethA}:${WG_PORT}`, allowed_ips: ['10.99.0.0/24'], mtu: 1420 };
      hub.vpn.wg = { ns: lab.server, iface: lab.iface };
      hub.devices.items = [
        {
          id: HUB_PRINTER,
          printer_serial: 'KV-61',
          printer_name: 'Tunnel Voron',
          is_activated: true,
          access: { status: 'ok' },
          vpn: { ip_address: SERVER_TUNNEL_ADDRESS, online: true },
        },
      ];
      app = await startApp({ env: peers.env });
      await signInAndOpen(app, '/vpn');
      await shows('VPN Disconnected');
    });

    after(async () => {
      if (!(await text().catch(() => '')).includes('VPN Disconnected')) {
        await app?.run(`location.hash = '#/vpn'; return null;`).catch(() => undefined);
        await press('Disconnect').catch(() => undefined);
      }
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
      await waitFor(
        'a handshake',
        async () => {
          await press('Refresh');
          await new Promise((r) => setTimeout(r, 500));
          return /Last handshake\s+\d+ s ago/.test(await diagnostics()) ? true : undefined;
        },
        30_000,
      );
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
      // The page can read "connected" a moment before the new interface is up.
      await waitFor('kelvora0 back', () => (hasInterface() ? true : undefined));
    });

    test('a hub printer at the server tunnel address opens through kelvora0 and shows its access list', async () => {
      // The tunnel of the test before is up.
      await shows('VPN Connected');
      await withTunnelPrinter(async (printer) => {
        hub.access.users.set('ann', { sub: 'ann', email: 'ann@example.com', name: 'Ann' });
        hub.access.users.set('sub-lee', { sub: 'sub-lee', email: 'lee@example.com', name: 'Lee Park' });
        hub.access.setDevice(HUB_PRINTER, { role: 'owner', modules: [], effective_modules: [] }, [
          { user_sub: 'ann', role: 'owner' },
          { user_sub: 'sub-lee', role: 'operator', granted_by: 'ann' },
        ]);

        await app.run(`location.hash = '#/printer/KV-61/access'; return null;`);
        await shows('Access Management', 30_000);
        await shows('Lee Park');
        const companion = printer.companionLog.filter((entry) => entry.paired);
        assert.ok(
          companion.some((entry) => entry.path === '/server/info'),
          JSON.stringify(printer.companionLog),
        );
        await shows('Edit access');
        // The page fades in after its first paint.
        await new Promise((r) => setTimeout(r, 1500));
        await screenshot(app, 'vpn-printer-access');
      });
    });

    test('the review page offers the VPN for a hub printer out of reach, and lists its recordings once connected', async () => {
      await app.run(`location.hash = '#/vpn'; return null;`);
      await press('Disconnect');
      await shows('VPN Disconnected', 30_000);
      await waitFor('kelvora0 removed', () => (hasInterface() ? undefined : true));
      await withTunnelPrinter(async (printer) => {
        printer.recordings.items = [{ id: 'rec-tunnel', started_ms: Date.now() - 3_600_000, timelapse_bytes: 2048, outcome: 'complete', gcode_filename: 'tunnel_bracket.gcode' }];
        await app.run(`location.hash = '#/miravell'; return null;`);
        await shows('Connect VPN and load recordings', 30_000);
        assert.equal(printer.companionLog.length, 0, `the printer out of reach was asked: ${JSON.stringify(printer.companionLog)}`);

        await press('Connect VPN and load recordings');
        const row = await waitFor(
          'the recordings list',
          async () => {
            const rows = await app.run<string[]>(`return [...document.querySelectorAll('[data-testid="archive-row"]')].map((n) => n.innerText);`);
            return rows.length === 1 ? rows[0] : undefined;
          },
          60_000,
        );
        assert.match(row!, /tunnel_bracket\.gcode[\s\S]*Not reviewed[\s\S]*Watch/);
        assert.ok(hasInterface());
        assert.ok(
          printer.companionLog.some((entry) => entry.path === '/quorvane/recordings' && entry.paired),
          JSON.stringify(printer.companionLog),
        );
        await screenshot(app, 'miravell-vpn-connected');
      });
    });
  });
}
