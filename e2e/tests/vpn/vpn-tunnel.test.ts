// A real tunnel from the window: the application runs inside a network
// namespace of this test, beside a wireguard-go server in a second one that
// learns the device's key only through the hub fake's registration. The
// page connects and stops; the interface, the route and a ping are checked
// inside the application's namespace. Needs root (skipped otherwise).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { type Hub, startHub } from '../../../testing/peers/hub/server.ts';
import { ownSecretService, type SecretService, startApp, type App, waitFor } from '../../harness/harness.ts';
import { netnsPair, type NetnsPair, netnsUnavailable, relay, type Relay, vethA, type WireguardGo, wireguardGo, wgKeys } from '../../net/netns.ts';
import { call } from '../../harness/page.ts';

const token = 'header.payloadpart.signature';
const serverPort = 51873;
const unavailable = netnsUnavailable();

describe('vpn tunnel from the window', { skip: unavailable }, () => {
  let pair: NetnsPair;
  let server: WireguardGo;
  let hub: Hub;
  let hubRelay: Relay;
  let secrets: SecretService;
  let app: App;
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-tunnel-'));

  before(async () => {
    pair = netnsPair();
    const serverKeys = wgKeys();
    server = await wireguardGo(pair, pair.a, serverKeys, serverPort, '10.99.0.1/24');
    secrets = await ownSecretService(scratch);
    hub = await startHub(scratch);
    hub.auth.tokens.add(token);
    hub.vpn.wg = { ns: pair.a, iface: server.iface };
    hub.vpn.config = { server_public_key: serverKeys.publicKey, server_endpoint: `${vethA}:${serverPort}`, allowed_ips: ['10.99.0.0/24', '10.98.0.0/24'], mtu: 1420 };
    // The hub's origin (127.0.0.1:port) answers inside the application's namespace too.
    const hubPort = Number(new URL(hub.origin).port);
    hubRelay = await relay(pair.b, undefined, hubPort, hubPort);
    app = await startApp({ netns: pair.b, env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};ca=${hub.caFile}`, DBUS_SESSION_BUS_ADDRESS: secrets.address } });
  });

  after(async () => {
    await app?.close();
    hubRelay?.close();
    await hub?.close();
    secrets?.close();
    server?.close();
    pair?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  const inApp = (argv: string[]) => {
    try {
      return pair.exec(pair.b, argv);
    } catch {
      return undefined;
    }
  };
  const ping = () => inApp(['ping', '-c', '3', '-i', '0.2', '-W', '2', '10.99.0.1']) !== undefined;
  /** The status events the page received, once there are `count` (they arrive in the order they were sent). */
  const statusEvents = (count: number) =>
    waitFor(`${count} status events`, async () => {
      const seen = await app.run<string[]>('return window.__vpnEvents;');
      return seen.length >= count ? seen : undefined;
    });

  test('connects from the page, a ping crosses, and the stop removes the interface', async () => {
    assert.equal(ping(), false, 'no tunnel yet');
    const connect = await app.run<{
      connected: unknown;
      status: string;
      registration: { is_registered: boolean; active_allowed_ips: string[]; public_key: string };
    }>(
      `${call}
      const events = [];
      window.__vpnEvents = events;
      const g = ipc();
      const handlers = g.eventHandlers.get('vpn-status-changed') ?? new Map();
      handlers.set(-32, (payload) => events.push(payload));
      g.eventHandlers.set('vpn-status-changed', handlers);
      await ok('plugin:event|listen', { event: 'vpn-status-changed', handler: 32 });
      const connected = await ok('plugin:vpn|vpn_quick_connect', { accessToken: args[0] });
      const status = await ok('plugin:vpn|vpn_status', {});
      const registration = await ok('plugin:vpn|vpn_registration_status', {});
      return { connected, status, registration };
      `,
      token,
    );
    assert.deepEqual(await statusEvents(2), ['Connecting', 'Connected']);
    assert.equal(connect.status, 'Connected');
    assert.equal(connect.registration.is_registered, true);
    assert.deepEqual(connect.registration.active_allowed_ips, ['10.98.0.0/24']);
    assert.equal(hub.vpn.devices.size, 1);
    assert.equal([...hub.vpn.devices.values()][0].public_key, connect.registration.public_key);
    assert.match(inApp(['ip', 'link', 'show', 'kelvora0']) ?? '', /kelvora0/);
    assert.match(inApp(['ip', 'route', 'show']) ?? '', /10\.98\.0\.0\/24 dev kelvora0/);
    assert.equal(ping(), true, 'the ping crosses the tunnel');

    const stop = await app.run<{ stopped: string; status: string }>(
      `${call}
      const stopped = await ok('plugin:vpn|vpn_stop', {});
      return { stopped, status: await ok('plugin:vpn|vpn_status', {}) };
      `,
    );
    assert.equal(stop.stopped, 'Disconnected');
    assert.equal(stop.status, 'Disconnected');
    assert.deepEqual(await statusEvents(4), ['Connecting', 'Connected', 'Disconnecting', 'Disconnected']);
    await waitFor('kelvora0 to go', () => (inApp(['ip', 'link', 'show', 'kelvora0']) === undefined ? true : undefined));
    assert.doesNotMatch(inApp(['ip', 'route', 'show']) ?? '', /10\.98\.0\.0/);
    assert.equal(ping(), false);

    // The key stays in this test's reach only until the reset.
    assert.equal(await app.run(`${call} return ok('plugin:vpn|vpn_force_reset', {});`), null);
  });
});
