// The sign-in page in the real window against the identity-provider fake:
// wrong password, MFA, a browser sign-in left pending and then refused
// through the deep link, a restart that restores the session, a sign-in
// that does not wait for the start's restore, a restore the provider never
// answers, and the consent and registration views. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startIdp, type Idp } from '../../../testing/peers/idp/idp.ts';
import { homeEnv, pointAt, secondStart, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { installUrlHandler, makeTls } from '../../harness/peers.ts';
import { pageOf, withApp } from '../../harness/windowPage.ts';

const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';
const USERINFO = '/application/o/userinfo/';

// Signs ann in from the sign-in page and waits for the loaded dashboard.
async function signIn(app: App) {
  const page = pageOf(app);
  await page.type('input[name=username]', 'ann');
  await page.type('input[name=password]', 'pw-ann-Secret1');
  await page.press('Войти');
  await waitFor('the dashboard', async () =>
    (await app.run<boolean>('return location.hash === "#/" && document.querySelector("[data-hub-loading]") === null;')) ? true : undefined,
  );
}

describe('the sign-in page', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-login-'));
  const home = join(scratch, 'home');
  const opened = join(scratch, 'opened.txt');
  let idp: Idp;
  let env: Record<string, string>;

  before(async () => {
    mkdirSync(home);
    await unlockKeyring();
    const tls = makeTls(scratch);
    idp = await startIdp({ clientId: CLIENT_ID, key: readFileSync(tls.key), cert: readFileSync(tls.cert), ca: readFileSync(tls.caFile) });
    idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
    idp.users.set('mia', { username: 'mia', password: 'pw-mia-Secret3', email: 'mia@example.com', name: 'Mia', mfaCode: '246810' });
    idp.sources = [{ slug: 'github', name: 'GitHub' }];
    idp.socialUser = 'ann';
    env = { KELVORA_TEST_HOSTS: `id=${idp.origin};ca=${tls.caFile}` };
  });

  after(async () => {
    await idp?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('password, MFA and a refused browser sign-in; a restart restores the session', async () => {
    await withApp({ env, home, prepareHome: (h) => installUrlHandler(h, opened) }, async (app) => {
      const page = pageOf(app);
      await page.shows('Нет аккаунта? Создать');
      await page.shows('Продолжить с GitHub');
      await page.screenshot('login');

      // The real pointer over the sign-in button lifts it: the hover styles are valid CSS and apply.
      const lift = () => app.run<string>('const style = getComputedStyle(document.querySelector("button[type=submit]")); return `${style.translate} ${style.scale}`;');
      assert.equal(await lift(), 'none none');
      await pointAt(app.client, 'button[type=submit]');
      await waitFor(
        'the sign-in button lifted under the pointer',
        async () => ((await lift()) === '0px -2px 1.02' ? true : undefined),
        undefined,
        async () => `translate and scale: ${await lift()}`,
      );
      await app.client.performActions([
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: 1, y: 1 }] },
      ]);
      await app.client.releaseActions();

      await page.press('Войти');
      await page.shows('Введите email или логин');
      await page.type('input[name=username]', 'ann');
      await page.type('input[name=password]', 'wrong-password');
      await page.press('Войти');
      await page.shows('Неверный логин или пароль.');
      await page.screenshot('login-error');

      // A browser sign-in: the fake's address is opened, the page waits, the provider refuses.
      await page.pressAt('button[data-provider=github]');
      const url = await waitFor('the browser', () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim() || undefined : undefined));
      assert.equal(new URL(url).pathname, '/source/oauth/login/github/');
      await page.shows('Завершите вход через GitHub в браузере — ждём подтверждения.');
      await page.screenshot('login-social-pending');
      const state = new URL(new URL(url).searchParams.get('next')!).searchParams.get('state')!;
      assert.equal(await secondStart(home, env, `kelvorahub://callback?error=access_denied&state=${state}`), 0);
      await page.shows('Вход отменён.');

      // MFA: a wrong code keeps the dialog with the backend's text, the right one signs in.
      await page.type('input[name=username]', 'mia');
      await page.type('input[name=password]', 'pw-mia-Secret3');
      await page.press('Войти');
      await page.shows('Двухфакторная аутентификация');
      await page.type('input[name=mfa-code]', '11 1a111');
      assert.equal(await app.run('return document.querySelector("input[name=mfa-code]").value;'), '111111');
      await page.screenshot('login-mfa');
      await page.press('Подтвердить');
      await waitFor('the MFA error', async () => (await app.run<string | null>('return document.querySelector("[role=dialog] [role=alert]")?.innerText ?? null;')) ?? undefined);
      await page.type('input[name=mfa-code]', '246810');
      await page.press('Подтвердить');
      await waitFor('the signed-in page', async () => ((await page.hash()) === '#/' ? true : undefined), 15_000);
      await page.gone('Двухфакторная аутентификация');
    });

    await withApp({ env, home }, async (app) => {
      const again = pageOf(app);
      // The restore runs 2 s after start; the guard waits for it and never shows the sign-in page.
      // Every text the page shows until the dashboard (which only the restore's answer brings) is kept.
      await app.run(
        `const seen = (window.__shownTexts = [document.body.innerText]);
         new MutationObserver(() => seen.push(document.body.innerText)).observe(document.body, { childList: true, subtree: true, characterData: true });
         return null;`,
      );
      await again.shows('Dashboard');
      assert.match(await again.hash(), /^(#\/)?$/);
      const shown = await app.run<string[]>('return window.__shownTexts;');
      assert.ok(!shown.some((text) => text.includes('Нет аккаунта? Создать')), 'the sign-in page showed before the restore answered');
    });
  });

  test('after make install, the desktop hands a kelvorahub:// link to the running window', async () => {
    const linkHome = join(scratch, 'link-home');
    const prefix = join(scratch, 'prefix');
    const linkOpened = join(scratch, 'link-opened.txt');
    mkdirSync(linkHome);
    installUrlHandler(linkHome, linkOpened);
    const desktop = { ...homeEnv(linkHome, env), XDG_DATA_DIRS: `${prefix}/share:/usr/share` };
    const root = join(import.meta.dirname, '../../..');
    execFileSync('make', ['-s', '-C', root, 'install', `PREFIX=${prefix}`], { env: desktop, stdio: 'ignore' });
    execFileSync('desktop-file-validate', [join(prefix, 'share/applications/tech.kelvora.hub.desktop')]);
    assert.equal(execFileSync('xdg-mime', ['query', 'default', 'x-scheme-handler/kelvorahub'], { env: desktop, encoding: 'utf8' }).trim(), 'tech.kelvora.hub.desktop');

    await withApp({ env, home: linkHome }, async (app) => {
      const page = pageOf(app);
      await page.shows('Продолжить с GitHub');
      await page.pressAt('button[data-provider=github]');
      const url = await waitFor('the browser', () => (existsSync(linkOpened) ? readFileSync(linkOpened, 'utf8').trim() || undefined : undefined));
      const callback = await idp.browse(url);
      execFileSync('xdg-open', [callback], { env: desktop, stdio: 'ignore' });
      await waitFor('the signed-in page', async () => ((await page.hash()) === '#/' ? true : undefined), 20_000);
    });
  });

  test('a sign-in pressed right after the start shows the dashboard without waiting for the restore', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    try {
      await withApp({ env }, async (app) => {
        const page = pageOf(app);
        await page.shows('Нет аккаунта? Создать');
        await signIn(app);

        // From here on the provider holds every user-info request for a token
        // it was already asked about: the restore's, whether it reads the
        // stored session or the one the new sign-in stores. A page that waited
        // for the restore would stay on its loading screen.
        const asked = new Set(idp.log.filter((entry) => entry.path === USERINFO && entry.bearer).map((entry) => entry.bearer!));
        const repeated = ({ bearer }: { bearer?: string }) => {
          if (bearer === undefined) return false;
          if (asked.has(bearer)) return true;
          asked.add(bearer);
          return false;
        };
        idp.faults.set(USERINFO, { when: repeated, until: held });
        // A new page start on the sign-in page: the restore is 2 s away.
        await app.reload('location.hash = "#/login";');
        await signIn(app);
      });
    } finally {
      release();
      idp.faults.delete(USERINFO);
    }
  });

  test('a restore the provider never answers ends at its limit on the sign-in page, with no error', async () => {
    const silent = join(scratch, 'silent');
    mkdirSync(silent);
    await withApp({ env, home: silent }, async (app) => {
      await pageOf(app).shows('Нет аккаунта? Создать');
      await signIn(app);
    });
    let release!: () => void;
    idp.faults.set(USERINFO, { until: new Promise<void>((resolve) => (release = resolve)) });
    const asked = idp.log.length;
    try {
      await withApp({ env, home: silent }, async (app) => {
        const page = pageOf(app);
        await waitFor('the restore asking the provider', () => (idp.log.slice(asked).some((entry) => entry.path === USERINFO) ? true : undefined), 15_000);
        // The sign-in page shows only once the restore has ended, in the same render as its status.
        await page.shows('Нет аккаунта? Создать', 30_000);
        const notices = await app.run<string[]>('return [...document.querySelectorAll("[role=alert], [role=status]")].map((n) => n.innerText);');
        assert.deepEqual(notices, [], 'a notice before anyone tried to sign in');
        assert.ok(!(await page.bodyText()).includes('Не удалось войти'), 'the sign-in failure text before anyone tried to sign in');
        await page.screenshot('login-restore-silent');
      });
    } finally {
      release();
      idp.faults.delete(USERINFO);
    }
  });

  test('consent, registration with field errors and the e-mail step', async () => {
    idp.enrollmentEmailStage = true;
    await withApp({ env }, async (app) => {
      const page = pageOf(app);
      await page.shows('Нет аккаунта? Создать');
      await page.press('Нет аккаунта? Создать');
      await page.shows('Правила пользования');
      const disabled = () => app.run<boolean>(`return [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Согласен, продолжить').disabled;`);
      assert.equal(await disabled(), true);
      await app.run('document.getElementById("consent-agree").click(); return null;');
      await waitFor('continue enabled', async () => ((await disabled()) ? undefined : true));
      await page.screenshot('consent');
      await page.press('Согласен, продолжить');

      // Fills the fake's registration form and sends it.
      const register = async (values: Record<string, string>) => {
        for (const [name, value] of Object.entries(values)) await page.type(`input[name=${name}]`, value);
        await page.press('Продолжить');
      };
      await page.shows('PASSWORD (REPEAT)');
      await register({ username: 'ann', email: 'not-an-address', password: 'one-Secret4', password_repeat: 'other-Secret4' });
      await page.shows('This username is already taken.');
      await page.shows('Enter a valid email address.');
      await page.shows('Passwords do not match.');
      assert.equal(await app.run('return document.querySelector("input[name=username]").value;'), 'ann');
      await page.screenshot('enroll-fields');

      await register({ username: 'neo', email: 'neo@example.com', password: 'neo-Secret5', password_repeat: 'neo-Secret5' });
      await page.shows('Проверьте почту');
      await page.shows('Мы отправили письмо со ссылкой.');
      await page.screenshot('enroll-email');
      assert.ok(idp.users.has('neo'));

      await page.press('Уже есть аккаунт? Войти');
      await page.shows('Нет аккаунта? Создать');
    });
  });
});
