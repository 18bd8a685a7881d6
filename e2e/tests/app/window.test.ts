// The real window: pages from the embedded table with their security policy,
// the IPC round trip, the command check, events, channels and the window size.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { closedOrigin, startApp, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';

const dist = join(import.meta.dirname, '../../../ui/dist');

const policy = [
  "default-src 'self'",
  // The sign-in and hub origins: the harness points both at a closed port.
  `connect-src 'self' ipc: http://ipc.localhost ${closedOrigin} ${closedOrigin} ` +
    'http://*:7125 http://*:7200 http://*:1984 http://*:8080 ws://*:7125 ws://*:7200 ws://*:1984 ws://*:8080',
  "img-src 'self' asset: http://asset.localhost data: blob: http: https:",
  "media-src 'self' blob: data: http: https:",
  "style-src 'self' 'unsafe-inline' https://fonts.kelvora.tech",
  "font-src 'self' https://fonts.kelvora.tech",
].join('; ');

function sourceHash(text: string | Buffer): string {
  return `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
}

function files(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory() ? files(join(folder, entry.name)) : [join(folder, entry.name)]));
}

// The built interface's script hashes in key order, then the entry page's inline scripts.
function expectedPolicy(): string {
  const keys = files(dist)
    .map((file) => '/' + relative(dist, file))
    .sort();
  const hashes = keys.filter((key) => key.endsWith('.js')).map((key) => sourceHash(readFileSync(join(dist, key))));
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  for (const match of html.matchAll(/<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)) hashes.push(sourceHash(match[1]));
  return `${policy}; script-src 'self' ${hashes.join(' ')}`;
}

describe('window main', () => {
  let app: App;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  test('is 1360 by 860 and cannot shrink below 800 by 600', async () => {
    const rect = await app.client.getWindowRect();
    assert.deepEqual([rect.width, rect.height], [1360, 860]);
    await app.client.setWindowRect(null, null, 500, 400);
    const shrunk = await app.client.getWindowRect();
    assert.ok(shrunk.width >= 800 && shrunk.height >= 600, `shrunk to ${shrunk.width}x${shrunk.height}`);
  });

  test('serves the entry page for client routes, with the policy and hashes', async () => {
    const page = await app.run<{ html: string; policy: string | null; type: string | null }>(`
      const response = await fetch('kelvora://localhost/printer/abc/files');
      return { html: await response.text(), policy: response.headers.get('Content-Security-Policy'),
               type: response.headers.get('Content-Type') };
    `);
    assert.equal(page.html, readFileSync(join(dist, 'index.html'), 'utf8'));
    assert.equal(page.type, 'text/html');
    assert.equal(page.policy, expectedPolicy());
    // The boot script ran: it is allowed by its hash.
    assert.equal(await app.client.executeScript('return typeof window.__log', []), 'function');
  });

  test('blocks an inline script whose hash is not listed', async () => {
    const outcome = await app.run<{ ran: boolean; violation: string }>(`
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true }));
      const script = document.createElement('script');
      script.textContent = 'window.__unlisted = true;';
      document.body.appendChild(script);
      return { ran: window.__unlisted === true, violation: await violation };
    `);
    assert.equal(outcome.ran, false);
    assert.match(outcome.violation, /^script-src/);
  });

  test('round-trips JSON and a 4 MiB raw body with a header', async () => {
    const outcome = await app.run<{ json: unknown; rawOk: boolean; status: number }>(`${call}
      const json = await call('plugin:e2e|echo', { text: 'привет', n: 42, list: [1, null, true] });
      const body = new Uint8Array(4 * 1024 * 1024);
      for (let i = 0; i < body.length; i++) body[i] = (i * 31) & 255;
      const raw = await call('plugin:e2e|echo_raw', body, { 'e2e-tag': 'xyz' });
      const expected = new Uint8Array(body.length + 3);
      expected.set(body);
      expected.set([120, 121, 122], body.length);
      const rawOk = raw.bytes.length === expected.length && raw.bytes.every((b, i) => b === expected[i]);
      return { json: json.json, rawOk, status: raw.status };
    `);
    assert.deepEqual(outcome, { json: { text: 'привет', n: 42, list: [1, null, true] }, rawOk: true, status: 200 });
  });

  test('answers unknown, ungranted and dropped calls with their errors', async () => {
    const answers = await app.run<unknown[]>(`${call}
      return [
        await call('plugin:window|set_title', { label: 'main', value: 'x' }),
        await call('plugin:e2e|nope', {}),
        await call('plugin:e2e|drop', {}),
        await call('plugin:e2e|channel', new Uint8Array([1])),
      ];
    `);
    assert.deepEqual(answers, [
      { status: 400, json: 'Command plugin:window|set_title not allowed by ACL' },
      { status: 400, json: 'Command plugin:e2e|nope not found' },
      { status: 400, json: 'command plugin:e2e|drop ended without an answer' },
      {
        status: 400,
        json: 'invalid args `onMessage` for command `plugin:e2e|channel`: command plugin:e2e|channel expected a value ' + 'for key onMessage but the IPC call used a bytes payload',
      },
    ]);
  });

  test('answers the granted core commands', async () => {
    const answers = await app.run<unknown[]>(`${call}
      return [
        await call('plugin:app|version'),
        await call('plugin:app|identifier'),
        await call('plugin:window|title', { label: 'main' }),
        await call('plugin:window|is_resizable', { label: 'main' }),
        await call('plugin:event|listen', { event: 'file-download://progress', handler: 5 }),
        await call('plugin:event|listen', { event: 'bad name', handler: 5 }),
        await call('plugin:process|exit', { code: 0 }),
      ];
    `);
    assert.deepEqual(answers, [
      { status: 200, json: '1.0.245' },
      { status: 200, json: 'tech.kelvora.hub' },
      { status: 200, json: 'Kelvora Hub' },
      { status: 200, json: true },
      { status: 200, json: 5 },
      {
        status: 400,
        json: 'invalid args `event` for command `plugin:event|listen`: ' + 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
      },
      { status: 400, json: 'Command plugin:process|exit not allowed by ACL' },
    ]);
  });

  test("writes the page's records to the log file", async () => {
    const answer = await app.run(`${call}
      return await call('plugin:log|log', { level: 4, message: 'e2e log marker', location: 'e2e' });
    `);
    assert.deepEqual(answer, { status: 200, json: null });
    const log = readFileSync(join(app.home, 'data/tech.kelvora.hub/logs/KelvoraHub.log'), 'utf8');
    assert.match(log, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview:e2e\]\[WARN\] e2e log marker$/m);
  });

  test('delivers backend events and ordered channel messages to the page', async () => {
    const outcome = await app.run<{ event: unknown; pageEvent: unknown; messages: unknown[] }>(`${call}
      const g = ipc();
      const event = new Promise((resolve) => {
        const handlers = g.eventHandlers.get('e2e-ping') ?? new Map();
        handlers.set(-1, (p) => p?.n === 7 && resolve(p));
        g.eventHandlers.set('e2e-ping', handlers);
      });
      const id = g.nextId++;
      const messages = [];
      const finished = new Promise((resolve) => g.channels.set(id, { next: 0, pending: new Map(),
        deliver: (m) => { messages.push(m); if (messages.length === 50) resolve(); } }));
      await call('plugin:e2e|emit', { event: 'e2e-ping', payload: { n: 7 } });
      const pageEvent = new Promise((resolve) => g.eventHandlers.get('e2e-ping').set(-2, (p) => p === 'from the page' && resolve(p)));
      await call('plugin:event|emit', { event: 'e2e-ping', payload: 'from the page' });
      await call('plugin:e2e|channel', { onMessage: '__CHANNEL__:' + id, count: 50 });
      return { event: await event, pageEvent: await pageEvent, messages: await finished.then(() => messages) };
    `);
    assert.deepEqual(outcome.event, { n: 7 });
    assert.equal(outcome.pageEvent, 'from the page');
    assert.deepEqual(
      outcome.messages,
      Array.from({ length: 50 }, (_, i) => ({ sent: i + 1, total: 50 })),
    );
  });
});
