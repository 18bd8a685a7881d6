// Reading, pressing and typing into what the window shows, as every window
// test does, and the signed-in session the remote access pages need: the hub
// and identity fakes with a Secret Service of the test's own, and a password
// sign-in.
import assert from 'node:assert/strict';
import { elementOf, ownSecretService, waitFor, type App } from './harness.ts';
import { startSignInFakes, type SignInFakes } from './peers.ts';

export const pageText = (app: App) => app.run<string>('return document.body.innerText;');

/** Where the page is, whether it still shows its loading mark, and the start of its text: for failure messages. */
export const pageState = (app: App) =>
  app.run<string>(
    'return "the page at " + location.hash + (document.querySelector("[data-hub-loading]") ? ", still loading" : "") + ": " + document.body.innerText.slice(0, 1500);',
  );

export const shows = (app: App, what: string, timeoutMs = 20_000) =>
  waitFor(
    `"${what}" on screen`,
    async () => ((await pageText(app)).includes(what) ? true : undefined),
    timeoutMs,
    async () => `the page reads: ${await pageText(app)}`,
  );

export const gone = (app: App, what: string, timeoutMs = 20_000) =>
  waitFor(
    `"${what}" gone`,
    async () => (!(await pageText(app)).includes(what) ? true : undefined),
    timeoutMs,
    async () => `the page reads: ${await pageText(app)}`,
  );

/**
 * Waits until the element with this test id is in the page, painted, and shows
 * a text `pattern` accepts (any text without one); answers that text.
 */
export const shownText = (app: App, testId: string, timeoutMs = 20_000, pattern?: RegExp) =>
  waitFor(
    `[data-testid=${testId}]${pattern ? ` showing ${pattern}` : ''}`,
    async () => {
      const found = await app.run<string | null>(
        `const node = document.querySelector(args[0]);
         if (!node) return null;
         await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         return node.innerText;`,
        `[data-testid="${testId}"]`,
      );
      return found !== null && (!pattern || pattern.test(found)) ? found : undefined;
    },
    timeoutMs,
    () => pageState(app),
  );

/** Waits until an enabled element among `candidates` reads `label` (white space as one space), then presses it. */
export const press = (app: App, label: string, candidates = 'button') =>
  waitFor(`"${label}" to press`, async () =>
    (await app.run<boolean>(
      `const node = [...document.querySelectorAll(args[1])].find((n) => n.innerText.replace(/\\s+/g, ' ').trim() === args[0] && !n.disabled);
       node?.click();
       return Boolean(node);`,
      label,
      candidates,
    ))
      ? true
      : undefined,
  );

/** Waits for the field (a page may still be coming in) and replaces its value as typing would, so the page's input handlers see it. */
export async function setValue(app: App, css: string, value: string): Promise<void> {
  await waitFor(`${css} on screen`, async () => ((await app.run<boolean>('return !!document.querySelector(args[0]);', css)) ? true : undefined), 15_000);
  await app.run(
    `const input = document.querySelector(args[0]);
     const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, args[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return null;`,
    css,
    value,
  );
}

/** Empties the field as a user would, then types key by key. */
export async function typeInto(app: App, css: string, text: string): Promise<void> {
  await setValue(app, css, '');
  await app.client.elementSendKeys(await elementOf(app.client, css), text);
}

/** The hub and identity fakes (TLS files in `dir`) and a Secret Service of the test's own on the application's session bus. */
export async function startSignInPeers(dir: string): Promise<SignInFakes> {
  const secrets = await ownSecretService(dir);
  const fakes = await startSignInFakes(dir);
  return {
    ...fakes,
    env: { ...fakes.env, DBUS_SESSION_BUS_ADDRESS: secrets.address },
    close: async () => {
      await fakes.close();
      secrets.close();
    },
  };
}

// Marks the typed user name field and logs what changes in the page after it,
// so a field that loses its text can be told apart from one that was replaced.
const watchTyped = `const field = document.querySelector('input[name=username]');
  field.__typed = true;
  window.__typedAt = Math.round(performance.now());
  window.__typedLog = [];
  new MutationObserver((records) => {
    for (const r of records) {
      const target = r.target.getAttribute?.('data-testid') || r.target.tagName;
      const change = (r.attributeName ? '.' + r.attributeName : '') + (r.removedNodes.length ? ' -' + r.removedNodes.length : '') + (r.addedNodes.length ? ' +' + r.addedNodes.length : '');
      window.__typedLog.push(Math.round(performance.now()) + ' ' + r.type + ' ' + target + change);
    }
  }).observe(document.getElementById('root'), { childList: true, subtree: true, attributes: true });
  return null;`;
const typedReport = `const field = document.querySelector('input[name=username]');
  return JSON.stringify({ sameField: field?.__typed === true, typedAt: window.__typedAt, now: Math.round(performance.now()), changes: (window.__typedLog ?? []).slice(0, 40) });`;

/** Types ann's sign-in key by key, as a user would, and checks that both fields still hold it. */
export async function typeSignIn(app: App): Promise<void> {
  await typeInto(app, 'input[name=username]', 'ann');
  await app.run(watchTyped);
  await typeInto(app, 'input[name=password]', 'pw-ann-Secret1');
  const typed = await app.run<unknown[]>('return ["username", "password"].map((name) => document.querySelector(`input[name=${name}]`)?.value ?? null);');
  if (typed[0] !== 'ann') console.log('TYPED:', await app.run(typedReport));
  assert.deepEqual(typed, ['ann', 'pw-ann-Secret1'], 'the sign-in fields lost their text before the press');
}

/** Signs in as ann and opens `path` in English. */
export async function signInAndOpen(app: App, path: string): Promise<void> {
  await shows(app, 'Войти');
  await typeSignIn(app);
  await press(app, 'Войти');
  await waitFor(
    'the signed-in page',
    async () => ((await app.run<string>('return location.hash;')) === '#/' ? true : undefined),
    20_000,
    async () => {
      const fields = await app.run<string>(`return [...document.querySelectorAll('input')].map((i) => i.name + '=' + (i.value ? 'filled' : 'empty')).join(' ');`).catch(() => '?');
      return `fields: ${fields}; the page reads: ${await pageText(app).catch(() => '?')}`;
    },
  );
  await app.reload(`localStorage.setItem('kelvorahub_language', 'en'); location.hash = '#' + args[0];`, path);
}
