// The Bambu commands from the real window `main`: routed, granted and
// answered in the backend's forms (the Bambu pages stay off on Linux, so
// the page calls them directly). Only commands that start no listener and
// reach no printer are called here; the C++ tests drive the rest. Then the
// inert side: signed in on the dashboard, the interface sends no Bambu
// command, offers nothing Bambu, and the backend holds no SSDP socket.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startIdp, type Idp } from '../../../testing/peers/idp/idp.ts';
import { applicationPids, screenshot, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { makeTls } from '../../harness/peers.ts';

const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';

describe('bambu commands', () => {
  let app: App;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
  });

  test('answers states, commands and probes with their codes', async () => {
    const outcome = await app.run<Record<string, unknown>>(
      `${call}
      return {
        states: await ok('bambu_states', {}),
        command: await refusal('bambu_command', { id: 'bambu:01P00A123456789', command: 'pause' }),
        variant: await refusal('bambu_command', { id: 'bambu:01P00A123456789', command: 'explode' }),
        probe: await refusal('bambu_probe', { host: 'not a host' }),
        code: await refusal('bambu_update_code', { id: 'bambu:01P00A123456789', code: 'short' }),
        missing: await refusal('bambu_probe', {}),
      };
      `,
    );
    assert.deepEqual(outcome.states, []);
    assert.equal(outcome.command, 'not_found');
    assert.match(String(outcome.variant), /`pause`, `resume`, `cancel`/);
    assert.equal(outcome.probe, 'invalid_host');
    assert.equal(outcome.code, 'invalid_code');
    assert.match(String(outcome.missing), /host/);
  });
});

describe('bambu on Linux, signed in', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-bambu-'));
  let idp: Idp;
  let app: App;

  before(async () => {
    await unlockKeyring();
    const tls = makeTls(scratch);
    idp = await startIdp({ clientId: CLIENT_ID, key: readFileSync(tls.key), cert: readFileSync(tls.cert), ca: readFileSync(tls.caFile) });
    idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
    app = await startApp({ env: { KELVORA_TEST_HOSTS: `id=${idp.origin};ca=${tls.caFile}` } });
  });

  after(async () => {
    await app?.close();
    await idp?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('sends no Bambu command, offers nothing Bambu and opens no SSDP socket', async () => {
    const text = () => app.run<string>('return document.body.innerText;');
    await waitFor('the sign-in page', async () => ((await text()).includes('Войти') ? true : undefined), 15_000);
    // Every command the page sends from here on (sign-in included) goes through fetch.
    await app.run(
      `const sent = (window.__ipcSent = []);
       const fetchBefore = window.fetch;
       window.fetch = (input, init) => {
         const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
         if (url.startsWith('ipc://localhost/')) sent.push(decodeURIComponent(url.slice(16)));
         return fetchBefore(input, init);
       };
       const digest = crypto.subtle.digest.bind(crypto.subtle);
       window.__snapshotHashes = 0;
       crypto.subtle.digest = (...args) => { window.__snapshotHashes += 1; return digest(...args); };
       return null;`,
    );
    await app.run(
      `const set = (name, value) => {
         const input = document.querySelector('input[name=' + name + ']');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
         input.dispatchEvent(new Event('input', { bubbles: true }));
       };
       set('username', 'ann');
       set('password', 'pw-ann-Secret1');
       [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Войти').click();
       return null;`,
    );
    await waitFor('the dashboard', async () => ((await app.run<string>('return location.hash;')) === '#/' && (await text()).includes('Dashboard') ? true : undefined), 20_000);
    // The printer snapshot is hashed once the signed-in page has been quiet for 5 s: by then
    // the providers have done whatever they do on a sign-in.
    await waitFor('the printer snapshot', async () => ((await app.run<number>('return window.__snapshotHashes;')) > 0 ? true : undefined), 20_000);

    const commands = await app.run<string[]>('return window.__ipcSent;');
    assert.ok(
      commands.some((name) => name.startsWith('plugin:auth|')),
      `the page's commands are visible: ${commands.join(', ')}`,
    );
    assert.deepEqual(
      commands.filter((name) => /bambu/i.test(name)),
      [],
    );
    assert.doesNotMatch(await text(), /bambu/i);
    const html = await app.run<string>('return document.body.innerHTML;');
    assert.doesNotMatch(html, /bambu/i);

    const [pid] = applicationPids(app.home);
    assert.ok(pid, 'the application process');
    const sockets = execFileSync('ss', ['-ulpnH'], { encoding: 'utf8' })
      .split('\n')
      .filter((line) => line.includes(`pid=${pid},`));
    assert.deepEqual(
      sockets.filter((line) => /:2021\b/.test(line)),
      [],
    );

    await screenshot(app, 'dashboard-no-bambu', 400);
  });
});
