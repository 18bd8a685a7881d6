// Signing in from the real window against the identity-provider fake
// (testing/peers/idp): name and password, the sign-in commands' answers,
// and a browser sign-in whose `kelvorahub://callback` arrives through a
// second start of the program; afterwards no secret is in the log file.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startIdp, type Idp } from '../../../testing/peers/idp/idp.ts';
import { secondStart, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { installUrlHandler, makeTls } from '../../harness/peers.ts';

/** A session as the sign-in commands and events give it. */
interface SignedIn {
  status: string;
  token: string;
  userInfo: unknown;
}

const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';

// Collects the two sign-in events in the page.
const collect = `
  const g = ipc();
  window.__authEvents = window.__authEvents ?? [];
  for (const name of ['auth-status-changed', 'social-login-failed']) {
    const handlers = g.eventHandlers.get(name) ?? new Map();
    handlers.set(-1, (payload) => window.__authEvents.push({ name, payload }));
    g.eventHandlers.set(name, handlers);
  }
`;

describe('sign-in from window main', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-auth-'));
  const opened = join(scratch, 'opened.txt');
  const secrets: string[] = [];
  let idp: Idp;
  let app: App;
  let env: Record<string, string>;

  before(async () => {
    // Token files are sealed under a key in the Secret Service: an unlocked keyring on this session bus.
    await unlockKeyring();
    const tls = makeTls(scratch);
    idp = await startIdp({ clientId: CLIENT_ID, key: readFileSync(tls.key), cert: readFileSync(tls.cert), ca: readFileSync(tls.caFile) });
    idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
    idp.users.set('sam', { username: 'sam', password: 'pw-sam-Secret2', email: 'sam@example.com', name: 'Sam' });
    idp.sources = [{ slug: 'github', name: 'GitHub' }];
    idp.socialUser = 'sam';
    secrets.push('pw-ann-Secret1', 'pw-sam-Secret2');
    env = { KELVORA_TEST_HOSTS: `id=${idp.origin};ca=${tls.caFile}` };
    app = await startApp({ env, prepareHome: (home) => installUrlHandler(home, opened) });
  });

  after(async () => {
    await app?.close();
    await idp?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('login_native signs in and the session commands answer for it', async () => {
    const answers = await app.run<{
      wrong: string;
      status: SignedIn;
      again: unknown;
      token: string;
      user: unknown;
      sources: unknown;
      missing: string;
      cased: string;
    }>(`${call}
      return {
        wrong: await refusal('plugin:auth|login_native', { username: 'ann', password: 'nope' }),
        status: await ok('plugin:auth|login_native', { username: 'ann', password: 'pw-ann-Secret1' }),
        again: await ok('plugin:auth|status'),
        token: await ok('plugin:auth|get_token'),
        user: await ok('plugin:auth|get_user_info'),
        sources: await ok('plugin:auth|login_sources'),
        missing: await refusal('plugin:auth|login_native', { username: 'ann' }),
        cased: await refusal('plugin:auth|Status'),
      };`);
    assert.equal(answers.wrong, 'Login failed: Неверный логин или пароль.');
    assert.equal(answers.status.status, 'authenticated');
    assert.deepEqual(answers.status.userInfo, { email: 'ann@example.com', name: 'Ann', preferred_username: null });
    assert.deepEqual(answers.again, answers.status);
    assert.equal(answers.token, answers.status.token);
    assert.deepEqual(answers.user, answers.status.userInfo);
    assert.deepEqual(answers.sources, [{ slug: 'github', name: 'GitHub', icon_url: null }]);
    assert.match(answers.missing, /missing required key password/);
    assert.equal(answers.cased, 'Command plugin:auth|Status not allowed by ACL');
    secrets.push(answers.status.token);
    // The answer's member order is the interface's: slug, name, icon_url.
    const raw = await app.run<string>(`return await (await fetch('ipc://localhost/' + encodeURIComponent('plugin:auth|login_sources'),
      { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } })).text();`);
    assert.equal(raw, '[{"slug":"github","name":"GitHub","icon_url":null}]');
  });

  test('the device plugin keeps settings and answers the identity queries as on Linux', async () => {
    const answers = await app.run<{ unset: unknown; set: unknown; got: unknown; pcName: string; fingerprint: string; mac: string; noValue: string }>(`${call}
      return {
        unset: await ok('plugin:device|settings_get', { key: 'vpn_auto_connect' }),
        set: await ok('plugin:device|settings_set', { key: 'vpn_auto_connect', value: true }),
        got: await ok('plugin:device|settings_get', { key: 'vpn_auto_connect' }),
        pcName: await refusal('plugin:device|pc_name'),
        fingerprint: await refusal('plugin:device|fingerprint'),
        mac: await refusal('plugin:device|mac_address'),
        noValue: await refusal('plugin:device|settings_set', { key: 'k' }),
      };`);
    assert.equal(answers.unset, null);
    assert.equal(answers.set, null);
    assert.equal(answers.got, true);
    assert.equal(answers.pcName, 'Failed to run scutil: No such file or directory (os error 2)');
    assert.equal(answers.fingerprint, answers.pcName);
    assert.match(answers.mac, /^(Failed to run ifconfig: |ifconfig returned non-zero exit code)/);
    assert.match(answers.noValue, /missing required key value/);
    const file = readFileSync(join(app.home, 'data/tech.kelvora.hub/settings.json'), 'utf8');
    assert.equal(file, '{\n  "vpn_auto_connect": true\n}');
  });

  test('a browser sign-in completes through the deep link of a second start', async () => {
    await app.run(`${call}${collect} return null;`);
    const answer = await app.run(`${call} return await ok('plugin:auth|start_social_login', { slug: 'github' });`);
    assert.equal(answer, 'browser');
    const url = await waitFor('the browser', () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim() || undefined : undefined));
    const browserUrl = new URL(url);
    assert.equal(browserUrl.origin + browserUrl.pathname, `${idp.origin}/source/oauth/login/github/`);
    const authorize = new URL(browserUrl.searchParams.get('next')!);
    assert.equal(authorize.searchParams.get('code_challenge_method'), 'S256');
    assert.equal(authorize.searchParams.get('redirect_uri'), 'kelvorahub://callback');
    const state = authorize.searchParams.get('state')!;

    const callback = await idp.browse(url); // the provider's dialogue in "the browser"
    const back = new URL(callback);
    assert.equal(back.searchParams.get('state'), state);
    secrets.push(back.searchParams.get('code')!);

    const handOver = async (link: string) => {
      assert.equal(await secondStart(app.home, env, link), 0, 'the second start hands over and ends');
    };
    type Seen = { name: string; payload: Partial<SignedIn> & { error?: string } }[];
    // The events once `count` have arrived.
    const events = (count: number) =>
      waitFor(
        'the sign-in events',
        async () => {
          const list = await app.run<Seen>('return window.__authEvents;');
          return list.length >= count ? list : undefined;
        },
        15_000,
      );

    // A callback with a wrong state is refused and leaves the pending sign-in.
    const forged = new URL(callback);
    forged.searchParams.set('state', 'not-the-state');
    await handOver(forged.href);
    let seen = await events(1);
    assert.deepEqual(seen[0], { name: 'social-login-failed', payload: { error: 'Flow timeout' } });

    await handOver(callback);
    seen = await events(2);
    assert.equal(seen[1].name, 'auth-status-changed');
    assert.equal(seen[1].payload.status, 'authenticated');
    assert.deepEqual(seen[1].payload.userInfo, { email: 'sam@example.com', name: 'Sam', preferred_username: null });
    secrets.push(seen[1].payload.token!);
    const token = await app.run(`${call} return await ok('plugin:auth|get_token');`);
    assert.equal(token, seen[1].payload.token);

    // The same callback again finds nothing pending.
    await handOver(callback);
    seen = await events(3);
    assert.deepEqual(seen[2], { name: 'social-login-failed', payload: { error: 'Flow timeout' } });
  });

  test('logout keeps the refresh token, and no secret reaches the log file', async () => {
    const answers = await app.run<{ logout: unknown; restore: unknown; refresh: SignedIn }>(`${call}
      return {
        logout: await ok('plugin:auth|logout'),
        restore: await ok('plugin:auth|restore_session'),
        refresh: await ok('plugin:auth|refresh'),
      };`);
    assert.equal(answers.logout, null);
    assert.deepEqual(answers.restore, { status: 'unauthenticated' });
    assert.equal(answers.refresh.status, 'authenticated');
    secrets.push(answers.refresh.token);
    for (const entry of idp.log) if (entry.form.refresh_token) secrets.push(entry.form.refresh_token);

    const log = readFileSync(join(app.home, 'data/tech.kelvora.hub/logs/KelvoraHub.log'), 'utf8');
    const output = app.output();
    assert.ok(log.length > 0);
    for (const secret of secrets) {
      assert.ok(!log.includes(secret), `a secret in the log file: ${secret.slice(0, 4)}…`);
      assert.ok(!output.includes(secret), `a secret in the program's output: ${secret.slice(0, 4)}…`);
    }
    for (const cookie of idp.log.flatMap((entry) => entry.cookieNames))
      assert.ok(!/authentik_session=|authentik_csrf=/.test(log + output), `a cookie value (${cookie}) was written`);
  });
});
