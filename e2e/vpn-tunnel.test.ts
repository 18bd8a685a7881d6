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
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { type Hub, startHub } from '../testing/peers/hub/server.ts';
import { startIdp, type Idp } from '../testing/peers/idp/idp.ts';
import { privateKeyringBus, startApp, waitFor, type App } from './harness.ts';

const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';
const artifacts = join(import.meta.dirname, 'artifacts');
const INSIDE = process.env.KELVORA_E2E_TUNNEL_LAB;
const CLIENT_VETH = '10.38.1.1';
const SERVER_VETH = '10.38.1.2';
const WG_PORT = 51820;

const sh = (...argv: string[]) => execFileSync(argv[0], argv.slice(1), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

function unavailable(): string | null {
  if (process.getuid?.() !== 0) return 'needs root';
  if (!existsSync('/dev/net/tun')) return 'no TUN device';
  for (const tool of ['ip', 'wg', 'wireguard-go', 'xvfb-run', 'dbus-run-session']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `no ${tool}`;
  }
  return null;
}

interface Lab {
  client: string;
  server: string;
  iface: string;
  serverKey: string;
}

// The environment of the inner run: the lab, and no trace of this test run (a nested one would not run its file).
function innerEnv(lab: Lab): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, KELVORA_E2E_TUNNEL_LAB: JSON.stringify(lab) };
  delete env.NODE_TEST_CONTEXT;
  return env;
}

if (!INSIDE) {
  const skip = unavailable();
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

    test('runs inside the client namespace', () => {
      const inner = spawnSync(
        'ip',
        ['netns', 'exec', lab.client, 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--',
          process.execPath, '--import', 'tsx', '--test', '--test-timeout=300000', import.meta.filename],
        { env: innerEnv(lab), encoding: 'utf8', maxBuffer: 64 << 20, timeout: 360_000, cwd: import.meta.dirname },
      );
      process.stdout.write(`${inner.stdout ?? ''}${inner.stderr ?? ''}`);
      assert.equal(inner.status, 0);
      // The inner run is a test run of its own: it must have run its test, not merely ended well.
      assert.match(inner.stdout ?? '', /^# pass 1$/m);
      assert.match(inner.stdout ?? '', /^# fail 0$/m);
    });
  });
} else {
  const lab = JSON.parse(INSIDE) as Lab;
  describe('the VPN page in the client namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-vpn-tunnel-'));
    let hub: Hub;
    let idp: Idp;
    let app: App;
    let stopBus: () => void = () => undefined;

    const text = () => app.run<string>('return document.body.innerText;');
    const shows = (what: string, timeoutMs = 20_000) =>
      waitFor(`"${what}" on screen`, async () => ((await text()).includes(what) ? true : undefined), timeoutMs).catch(async (error) => {
        console.log('PAGE:', await text());
        throw error;
      });
    // Waits for the button to be enabled, then presses it.
    const press = (label: string) =>
      waitFor(`the button "${label}"`, async () =>
        (await app.run<boolean>(
          `const button = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === arguments[0] && !b.disabled);
           button?.click();
           return Boolean(button);`,
          label,
        ))
          ? true
          : undefined,
      );
    const diagnostics = () => app.run<string>('return document.querySelector("[data-vpn-diagnostics]").innerText;');
    const hasInterface = () => spawnSync('ip', ['link', 'show', 'kelvora0']).status === 0;

    before(async () => {
      mkdirSync(artifacts, { recursive: true });
      const keyring = await privateKeyringBus(scratch);
      stopBus = () => keyring.bus.kill();
      hub = await startHub(scratch);
      hub.vpn.config = { server_public_key: lab.serverKey, server_endpoint: `${SERVER_VETH}:${WG_PORT}`, allowed_ips: ['10.99.0.0/24'], mtu: 1420 };
      hub.vpn.wg = { ns: lab.server, iface: lab.iface };
      const pem = (file: string) => readFileSync(join(scratch, file));
      idp = await startIdp({ clientId: CLIENT_ID, key: pem('server.key'), cert: pem('server.pem'), ca: pem('ca.pem') });
      idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
      app = await startApp({
        env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};id=${idp.origin};ca=${hub.caFile}`, DBUS_SESSION_BUS_ADDRESS: keyring.address },
      });
      await shows('Войти');
      await app.run(
        `for (const [name, value] of [['username', 'ann'], ['password', 'pw-ann-Secret1']]) {
           const input = document.querySelector('input[name=' + name + ']');
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
           input.dispatchEvent(new Event('input', { bubbles: true }));
         }
         return null;`,
      );
      await press('Войти');
      await waitFor('the signed-in page', async () => ((await app.run<string>('return location.hash;')) === '#/' ? true : undefined), 20_000);
      const token = await app.run<string>(
        `const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:auth|get_token'),
           { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
         return await response.json();`,
      );
      hub.auth.tokens.add(token);
      await app.run(`localStorage.setItem('kelvorahub_language', 'en'); location.hash = '#/vpn'; location.reload(); return null;`);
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
      await new Promise((r) => setTimeout(r, 1_200));
      writeFileSync(join(artifacts, 'vpn-connected.png'), Buffer.from(await app.client.takeScreenshot(), 'base64'));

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
