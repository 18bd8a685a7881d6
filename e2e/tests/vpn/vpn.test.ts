// The VPN plugin from the real window `main` against the hub fake: status
// queries, a stop round and a connect the hub refuses (409 key mismatch,
// so no interface is ever made on this machine), with the
// `vpn-status-changed` events received by the page.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { type Hub, startHub } from '../../../testing/peers/hub/server.ts';
import { ownSecretService, type SecretService, startApp, type App, waitFor } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';

const token = 'header.payloadpart.signature';

describe('vpn', () => {
  let hub: Hub;
  let app: App;
  let secrets: SecretService;
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-'));

  before(async () => {
    // The key file is sealed under a key in the Secret Service.
    secrets = await ownSecretService(scratch);
    hub = await startHub(scratch);
    hub.auth.tokens.add(token);
    hub.vpn.keyMismatch = true;
    app = await startApp({ env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};ca=${hub.caFile}`, DBUS_SESSION_BUS_ADDRESS: secrets.address } });
  });

  after(async () => {
    await app?.close();
    await hub?.close();
    secrets?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('answers its queries, stops, and reports a refused connect', async () => {
    const outcome = await app.run<Record<string, unknown> & { numberToken: string; after: { is_registered: boolean; public_key: string } }>(
      `${call}
      const token = args[0];
      const events = (window.__vpnEvents = []);
      const g = ipc();
      const handlers = g.eventHandlers.get('vpn-status-changed') ?? new Map();
      handlers.set(-31, (payload) => events.push(payload));
      g.eventHandlers.set('vpn-status-changed', handlers);
      await ok('plugin:event|listen', { event: 'vpn-status-changed', handler: 31 });
      const status = await ok('plugin:vpn|vpn_status', {});
      const before = await ok('plugin:vpn|vpn_registration_status', {});
      const config = await ok('plugin:vpn|vpn_get_config', {});
      const biometric = await ok('plugin:vpn|biometric_check', {});
      const stopped = await ok('plugin:vpn|vpn_stop', {});
      const noToken = await refusal('plugin:vpn|vpn_quick_connect', {});
      const numberToken = await refusal('plugin:vpn|vpn_quick_connect', { accessToken: 5 });
      const refused = await refusal('plugin:vpn|vpn_quick_connect', { accessToken: token, existingProfileOnly: null });
      const after = await ok('plugin:vpn|vpn_registration_status', {});
      const sync = await ok('plugin:vpn|vpn_check_keys_sync', {});
      const synced = await ok('plugin:vpn|vpn_sync_config', { accessToken: token });
      const reset = await ok('plugin:vpn|vpn_force_reset', {});
      const cleared = await ok('plugin:vpn|vpn_registration_status', {});
      return { status, before, config, biometric, stopped, noToken, numberToken, refused, after, sync, synced, reset, cleared };
      `,
      token,
    );

    assert.equal(outcome.status, 'Disconnected');
    assert.deepEqual(outcome.before, {
      active_allowed_ips: [],
      is_registered: false,
      registered_at: null,
      pc_name: null,
      mac_address: null,
      public_key: null,
      server_config: null,
    });
    assert.equal(outcome.config, null);
    assert.deepEqual(outcome.biometric, { available: false, reason: 'Biometrics not supported on this platform', type: 'none' });
    assert.equal(outcome.stopped, 'Disconnected');
    assert.equal(outcome.noToken, 'No access token available. Please log in first.');
    assert.match(outcome.numberToken, /accessToken/);
    assert.equal(outcome.refused, 'Network error: Server returned 409 Conflict: {"detail":"PUBLIC_KEY_MISMATCH"}');
    assert.equal(outcome.after.is_registered, false);
    assert.equal(outcome.after.public_key.length, 44);
    assert.deepEqual(outcome.sync, { in_sync: false, local_key: outcome.after.public_key, server_key: null });
    assert.equal(outcome.synced, false);
    assert.equal(outcome.reset, null);
    assert.deepEqual(outcome.cleared, outcome.before);
    // Events arrive in the order they were sent: the reset's comes after any the refused connects sent.
    const events = await waitFor('the reset event', async () => {
      const seen = await app.run<string[]>('return window.__vpnEvents;');
      return seen.length >= 3 ? seen : undefined;
    });
    assert.deepEqual(events, ['Disconnecting', 'Disconnected', 'Disconnected']);
    assert.equal(existsSync(join(app.home, '.local/share/tech.kelvora.hub/.wg_private_key')), false);
  });
});
