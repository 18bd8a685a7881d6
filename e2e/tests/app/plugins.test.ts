// The framework plugins the interface calls, from the real window `main`
// against real peers: a loopback HTTP server, an HTTPS hub and update server
// under a throwaway CA (through KELVORA_TEST_HOSTS), and a desktop URL
// handler in the application's HOME that records what the opener launches.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Readable } from 'node:stream';
import { after, before, describe, test } from 'node:test';
import { applicationPids, shortestLimitMs, startApp, waitFor, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { httpPeer, httpsPeer, installUrlHandler, makeTls, minisignSigner, type Peer } from '../../harness/peers.ts';

const BIG = 5 * 1024 * 1024 + 123;
const bigBody = Buffer.alloc(BIG);
for (let i = 0; i < BIG; i++) bigBody[i] = (i * 7 + 3) & 255;
const sha256 = (data: Buffer) => createHash('sha256').update(data).digest('hex');

async function body(request: IncomingMessage): Promise<Buffer> {
  const parts: Buffer[] = [];
  for await (const part of request) parts.push(part as Buffer);
  return Buffer.concat(parts);
}

describe('framework plugins from window main', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-plugins-'));
  const opened = join(scratch, 'opened.txt');
  const signer = minisignSigner();
  let app: App;
  let printer: Peer; // a loopback "printer" in the HTTP plugin's scope
  let hub: Peer; // the hub API and the update server
  const seen: { method?: string; tag?: string; body?: string; bigHits: number; hangs: number; bodyAborted?: Promise<boolean> } = {
    bigHits: 0,
    hangs: 0,
  };
  const update = { manifest: {} as Record<string, unknown> | null, package: Buffer.alloc(0) };

  before(async () => {
    printer = await httpPeer(async (request, response) => {
      const path = request.url ?? '';
      if (path === '/big' || path === '/endless') {
        seen.bigHits += 1;
        seen.method = request.method;
        seen.tag = request.headers['x-e2e'] as string | undefined;
        seen.body = (await body(request)).toString();
        // 64 MiB outruns the engine's read-ahead and the socket buffers, so a cancel is seen here.
        const repeats = path === '/big' ? 1 : 13;
        seen.bodyAborted = new Promise((resolve) => response.on('close', () => resolve(!response.writableFinished)));
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'X-Peer': 'printer' });
        Readable.from(
          (function* () {
            for (let round = 0; round < repeats; round++) for (let offset = 0; offset < BIG; offset += 64 * 1024) yield bigBody.subarray(offset, offset + 64 * 1024);
          })(),
        ).pipe(response);
      } else if (path.startsWith('/status/')) {
        response.writeHead(Number(path.slice(8)), { 'Content-Type': 'text/plain' }).end('status');
      } else if (path === '/redirect-out') {
        const port = new URL(printer.origin).port;
        response.writeHead(302, { Location: `http://localhost:${port}/big` }).end();
      } else if (path === '/hang') {
        seen.hangs += 1;
        setTimeout(() => response.destroy(), 20_000).unref();
      } else {
        response.writeHead(404).end();
      }
    });
    const tls = makeTls(scratch);
    hub = await httpsPeer(tls, async (request, response) => {
      const path = request.url ?? '';
      if (path === '/KelvoraHub/stable/latest.json') {
        if (update.manifest === null) response.writeHead(204).end();
        else response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(update.manifest));
      } else if (path === '/KelvoraHub.AppImage') {
        response.writeHead(200, { 'Content-Length': update.package.length }).end(update.package);
      } else if (path === '/api/echo') {
        const text = (await body(request)).toString();
        response.writeHead(202, { 'Content-Type': 'application/json', 'X-Hub': 'yes' }).end(JSON.stringify({ method: request.method, auth: request.headers.authorization, text }));
      } else {
        response.writeHead(404).end();
      }
    });
    app = await startApp({
      env: {
        KELVORA_TEST_HOSTS: `hub=${hub.origin};updates=${hub.origin};ca=${tls.caFile}`,
        KELVORA_E2E_UPDATER_PUBKEY: signer.publicKey,
      },
      prepareHome: (home) => installUrlHandler(home, opened),
    });
  });

  after(async () => {
    await app?.close();
    await printer?.close();
    await hub?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('answers the app, window, event and log commands the interface calls', async () => {
    const answers = await app.run<Record<string, unknown>>(`${call}
      const w = (command, extra) => ok('plugin:window|' + command, { label: 'main', ...extra });
      const g = ipc();
      const got = [];
      const handlers = g.eventHandlers.get('e2e-plugins') ?? new Map();
      handlers.set(-7, (payload) => got.push(payload));
      g.eventHandlers.set('e2e-plugins', handlers);
      const result = {
        app: [await ok('plugin:app|name'), await ok('plugin:app|version'), await ok('plugin:app|identifier')],
        title: await w('title'),
        innerSize: await w('inner_size'),
        outerSize: await w('outer_size'),
        scaleFactor: await w('scale_factor'),
        flags: [await w('is_fullscreen'), await w('is_maximized'), typeof (await w('is_focused'))],
        listen: await ok('plugin:event|listen', { event: 'e2e-plugins', handler: 7 }),
        emit: await ok('plugin:event|emit', { event: 'e2e-plugins', payload: { n: 1 } }),
        unlisten: await ok('plugin:event|unlisten', { event: 'e2e-plugins', eventId: 7 }),
        badUnlisten: await refusal('plugin:event|unlisten', { event: 'e2e-plugins' }),
        log: await ok('plugin:log|log', { level: 5, message: 'e2e plugin error marker' }),
      };
      handlers.delete(-7);
      result.got = got;
      return result;
    `);
    assert.deepEqual(answers.app, ['KelvoraHub', '1.0.245', 'tech.kelvora.hub']);
    assert.equal(answers.title, 'Kelvora Hub');
    const inner = answers.innerSize as { width: number; height: number };
    const outer = answers.outerSize as { width: number; height: number };
    assert.ok(inner.width >= 800 && inner.height >= 600, JSON.stringify(inner));
    assert.ok(outer.width >= inner.width && outer.height >= inner.height, JSON.stringify(outer));
    assert.equal(answers.scaleFactor, 1);
    assert.deepEqual(answers.flags, [false, false, 'boolean']);
    assert.equal(answers.listen, 7);
    assert.equal(answers.emit, null);
    assert.equal(answers.unlisten, null);
    assert.equal(answers.badUnlisten, 'invalid args `eventId` for command `plugin:event|unlisten`: command plugin:event|unlisten missing required key eventId');
    assert.equal(answers.log, null);
    assert.deepEqual(answers.got, [{ n: 1 }]);
    const log = readFileSync(join(app.home, 'data/tech.kelvora.hub/logs/KelvoraHub.log'), 'utf8');
    assert.match(log, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview\]\[ERROR\] e2e plugin error marker$/m);
  });

  test('changes the window decorations through the granted window commands', async () => {
    const answers = await app.run<unknown[]>(`${call}
      const w = (command, extra) => call('plugin:window|' + command, { label: 'main', ...extra });
      const answers = [await w('set_decorations', { value: false })];
      answers.push(await w('is_decorated'));
      answers.push(await w('set_decorations', { value: true }));
      answers.push(await w('is_decorated'));
      answers.push(await w('toggle_maximize'), await w('minimize'), await w('start_dragging'));
      return answers;
    `);
    assert.deepEqual(answers.slice(0, 4), [
      { status: 200, json: null },
      { status: 200, json: false },
      { status: 200, json: null },
      { status: 200, json: true },
    ]);
    // Without a window manager under Xvfb these change nothing visible; they are granted and answer.
    for (const answer of answers.slice(4)) assert.equal((answer as { status: number }).status, 200, JSON.stringify(answer));
  });

  test('streams a multi-MiB body through fetch, fetch_send and fetch_read_body', async () => {
    const outcome = await app.run<{
      head: { status: number; statusText: string; url: string; headers: [string, string][]; rid: number; after: string };
      size: number;
      hash: string;
      batches: number[];
    }>(
      `${call}
      const [url] = args;
      const rid = await ok('plugin:http|fetch', { clientConfig: {
        method: 'POST', url, headers: [['X-E2E', 'abc'], ['Content-Type', 'text/plain']],
        data: [...new TextEncoder().encode('hello printer')] } });
      const head = await ok('plugin:http|fetch_send', { rid });
      const parts = [];
      const batches = [];
      let size = 0;
      for (;;) {
        const chunk = await ok('plugin:http|fetch_read_body', { rid: head.rid });
        batches.push(chunk.length - 1);
        parts.push(chunk.subarray(0, chunk.length - 1));
        size += chunk.length - 1;
        if (chunk[chunk.length - 1] === 1) break;
      }
      const whole = new Uint8Array(size);
      let at = 0;
      for (const part of parts) { whole.set(part, at); at += part.length; }
      const after = await refusal('plugin:http|fetch_read_body', { rid: head.rid });
      return { head: { ...head, after }, size, hash: hex(await crypto.subtle.digest('SHA-256', whole)), batches };
    `,
      `${printer.origin}/big`,
    );
    assert.equal(outcome.size, BIG);
    assert.equal(outcome.hash, sha256(bigBody));
    // A batch stops growing at 1 MiB and may pass it by less than one engine piece, which itself
    // stops at 1 MiB and passes it by less than one socket read of 256 KiB.
    assert.ok(
      outcome.batches.every((bytes) => bytes < (2 * 1024 + 256) * 1024),
      `batches ${outcome.batches.join(', ')}`,
    );
    const { head } = outcome;
    assert.equal(head.status, 200);
    assert.equal(head.statusText, 'OK');
    assert.equal(head.url, `${printer.origin}/big`);
    assert.deepEqual(
      head.headers.filter(([name]) => name === 'content-type' || name === 'x-peer'),
      [
        ['content-type', 'application/octet-stream'],
        ['x-peer', 'printer'],
      ],
    );
    assert.equal(head.after, `no response body with id ${head.rid}`);
    assert.deepEqual([seen.method, seen.tag, seen.body], ['POST', 'abc', 'hello printer']);
  });

  test('gives each status its standard reason phrase', async () => {
    const statuses = [200, 201, 204, 301, 404, 418, 503, 599];
    const heads = await app.run<{ status: number; statusText: string }[]>(
      `${call}
      const [origin, statuses] = args;
      const heads = [];
      for (const status of statuses) {
        const rid = await ok('plugin:http|fetch', { clientConfig: { method: 'GET', url: origin + '/status/' + status, headers: [], data: null } });
        const head = await ok('plugin:http|fetch_send', { rid });
        await ok('plugin:http|fetch_cancel_body', { rid: head.rid });
        heads.push({ status: head.status, statusText: head.statusText });
      }
      return heads;
    `,
      printer.origin,
      statuses,
    );
    const phrases = ['OK', 'Created', 'No Content', 'Moved Permanently', 'Not Found', "I'm a teapot", 'Service Unavailable', ''];
    assert.deepEqual(
      heads,
      statuses.map((status, i) => ({ status, statusText: phrases[i] })),
    );
  });

  test('refuses URLs outside the scope, before sending and at a redirect hop', async () => {
    const port = new URL(printer.origin).port;
    const hitsBefore = seen.bigHits;
    const answers = await app.run<unknown[]>(
      `${call}
      const [origin, port] = args;
      const fetchOf = (url) => call('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
      const answers = [
        await fetchOf('http://localhost:' + port + '/big'),
        await fetchOf('https://hub.kelvora.tech/api/echo'),
        await fetchOf('ftp://127.0.0.1:' + port + '/big'),
      ];
      const rid = await ok('plugin:http|fetch', { clientConfig: { method: 'GET', url: origin + '/redirect-out', headers: [], data: null } });
      answers.push(await call('plugin:http|fetch_send', { rid }));
      return answers;
    `,
      printer.origin,
      port,
    );
    assert.deepEqual(answers, [
      { status: 400, json: `url not allowed on the configured scope: http://localhost:${port}/big` },
      { status: 400, json: 'url not allowed on the configured scope: https://hub.kelvora.tech/api/echo' },
      { status: 400, json: `url not allowed on the configured scope: ftp://127.0.0.1:${port}/big` },
      { status: 400, json: `url not allowed on the configured scope: http://localhost:${port}/big` },
    ]);
    assert.equal(seen.bigHits, hitsBefore, 'nothing was fetched from outside the scope');
  });

  test('cancels a request waiting for its head and a body being read', async () => {
    const hangs = seen.hangs;
    await app.run(
      `${call}
      const [origin] = args;
      const hanging = await ok('plugin:http|fetch', { clientConfig: { method: 'GET', url: origin + '/hang', headers: [], data: null } });
      window.__hanging = { rid: hanging, send: call('plugin:http|fetch_send', { rid: hanging }) };
      return null;`,
      printer.origin,
    );
    // Cancelled only once the printer holds the request, waiting for its head.
    await waitFor('the request at the printer', () => (seen.hangs > hangs ? true : undefined));
    const outcome = await app.run<{ send: unknown; afterCancel: unknown; firstRead: number; readAfter: unknown }>(
      `${call}
      const [origin] = args;
      const config = (path) => ({ clientConfig: { method: 'GET', url: origin + path, headers: [], data: null } });
      const { rid: hanging, send: pending } = window.__hanging;
      await ok('plugin:http|fetch_cancel', { rid: hanging });
      const send = await pending;
      const afterCancel = await call('plugin:http|fetch_send', { rid: hanging });
      const rid = await ok('plugin:http|fetch', config('/endless'));
      const head = await ok('plugin:http|fetch_send', { rid });
      const first = await ok('plugin:http|fetch_read_body', { rid: head.rid });
      await ok('plugin:http|fetch_cancel_body', { rid: head.rid });
      const readAfter = await call('plugin:http|fetch_read_body', { rid: head.rid });
      return { send, afterCancel, firstRead: first.length, readAfter: { ...readAfter, rid: head.rid } };
    `,
      printer.origin,
    );
    assert.deepEqual(outcome.send, { status: 400, json: 'Request cancelled' });
    assert.equal((outcome.afterCancel as { status: number }).status, 400);
    assert.ok(outcome.firstRead > 1 && outcome.firstRead < BIG);
    const readAfter = outcome.readAfter as { status: number; json: string; rid: number };
    assert.deepEqual([readAfter.status, readAfter.json], [400, `no response body with id ${readAfter.rid}`]);
    assert.equal(await seen.bodyAborted, true, 'the server saw the body cancelled before its end');
  });

  test("routes the page's HTTPS fetch to the hub through the HTTP facility", async () => {
    const response = await app.run<{ status: number; statusText: string; url: string; hub: string | null; json: unknown }>(
      `const [url] = args;
      const response = await fetch(url, { method: 'PUT', body: 'payload', headers: { Authorization: 'Bearer e2e' } });
      return { status: response.status, statusText: response.statusText, url: response.url,
               hub: response.headers.get('X-Hub'), json: await response.json() };
    `,
      `${hub.origin}/api/echo`,
    );
    assert.deepEqual(response, {
      status: 202,
      statusText: 'Accepted',
      url: `${hub.origin}/api/echo`,
      hub: 'yes',
      json: { method: 'PUT', auth: 'Bearer e2e', text: 'payload' },
    });
  });

  test('opens admitted links with the desktop handler and refuses the rest', async () => {
    const answers = await app.run<unknown[]>(
      `${call}
      const [hub] = args;
      return [
        await call('plugin:opener|open_url', { url: 'https://kelvora.tech/help/start?from=hub' }),
        await call('plugin:opener|open_url', { url: hub + '/deleteaccount' }),
        await call('plugin:opener|open_url', { url: hub + '/profile' }),
        await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
        await call('plugin:opener|open_url', { url: 'https://kelvora.tech/', with: 'sh' }),
        await call('plugin:shell|open', { path: 'https://slicer.kelvora.tech/download' }),
        await call('plugin:shell|open', { path: 'file:///etc/passwd' }),
        await call('plugin:shell|open', { path: '/etc/passwd' }),
        await call('plugin:shell|open', { path: 'javascript:alert(1)' }),
        await call('plugin:shell|open', { path: 'ftp://127.0.0.1/x' }),
        await call('plugin:shell|open', { path: 'https://kelvora.tech/', with: 'sh' }),
      ];
    `,
      hub.origin,
    );
    assert.deepEqual(answers, [
      { status: 200, json: null },
      { status: 200, json: null },
      { status: 400, json: `Not allowed to open url ${hub.origin}/profile` },
      { status: 400, json: 'Not allowed to open url file:///etc/passwd' },
      { status: 400, json: 'Not allowed to open url https://kelvora.tech/ with sh' },
      { status: 200, json: null },
      { status: 400, json: 'Not allowed to open file:///etc/passwd' },
      { status: 400, json: 'Not allowed to open /etc/passwd' },
      { status: 400, json: 'Not allowed to open javascript:alert(1)' },
      { status: 400, json: 'Not allowed to open ftp://127.0.0.1/x' },
      { status: 400, json: 'Not allowed to open https://kelvora.tech/' },
    ]);
    const expected = ['https://kelvora.tech/help/start?from=hub', `${hub.origin}/deleteaccount`, 'https://slicer.kelvora.tech/download'];
    const lines = await waitFor('the desktop handler', () => {
      const lines = existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : [];
      return lines.length >= expected.length ? lines : undefined;
    });
    assert.deepEqual(lines.sort(), [...expected].sort());
  });

  test('checks for, downloads and verifies a signed update', async () => {
    update.package = Buffer.alloc(300 * 1024 + 5, 0x5a);
    update.manifest = {
      version: '1.0.300',
      notes: 'Faster printers',
      pub_date: '2026-12-24T10:00:00Z',
      platforms: {
        'linux-x86_64': { url: `${hub.origin}/KelvoraHub.AppImage`, signature: signer.sign(update.package) },
      },
    };
    const outcome = await app.run<{
      check: Record<string, unknown>;
      download: unknown;
      events: { event: string; data?: { chunkLength: number; contentLength?: number } }[];
      install: unknown;
    }>(`${call}
      const g = ipc();
      const check = await ok('plugin:updater|check', {});
      const id = g.nextId++;
      const events = [];
      const finished = new Promise((resolve) => g.channels.set(id, { next: 0, pending: new Map(),
        deliver: (m) => { events.push(m); if (m.event === 'Finished') resolve(); } }));
      const download = await call('plugin:updater|download', { rid: check.rid, onEvent: '__CHANNEL__:' + id });
      await finished;
      g.channels.delete(id);
      const install = await call('plugin:updater|install', { rid: check.rid });
      return { check, download, events, install };
    `);
    const { check } = outcome;
    assert.deepEqual(
      { ...check, rid: undefined },
      {
        rid: undefined,
        currentVersion: '1.0.245',
        version: '1.0.300',
        date: '2026-12-24T10:00:00Z',
        body: 'Faster printers',
        rawJson: update.manifest,
      },
    );
    assert.deepEqual(outcome.download, { status: 200, json: null });
    const [started, ...rest] = outcome.events;
    const finished = rest.pop();
    assert.deepEqual(started, { event: 'Started', data: { contentLength: update.package.length } });
    assert.deepEqual(finished, { event: 'Finished' });
    assert.ok(rest.length > 0 && rest.every((e) => e.event === 'Progress'));
    assert.equal(
      rest.reduce((sum, e) => sum + e.data!.chunkLength, 0),
      update.package.length,
    );
    assert.deepEqual(outcome.install, {
      status: 400,
      json: 'updates are installed only over an AppImage, and this program does not run as one',
    });
  });

  test('refuses a package whose signature does not verify and reports no update', async () => {
    const signature = signer.sign(Buffer.from('another package'));
    const platforms = { 'linux-x86_64': { url: `${hub.origin}/KelvoraHub.AppImage`, signature } };
    update.manifest = { version: '1.0.301', platforms };
    const tampered = await app.run<unknown>(`${call}
      const check = await ok('plugin:updater|check', {});
      return await call('plugin:updater|download_and_install', { rid: check.rid });
    `);
    assert.deepEqual(tampered, {
      status: 400,
      json: "the update package's signature is invalid: signature verification failed",
    });
    const answers: unknown[] = [];
    for (const manifest of [null, { version: '1.0.245', platforms }]) {
      update.manifest = manifest;
      answers.push(await app.run(`${call} return await call('plugin:updater|check', {});`));
    }
    assert.deepEqual(answers, [
      { status: 200, json: null },
      { status: 200, json: null },
    ]);
  });

  test('closes the window and ends the application on plugin:window|close', async () => {
    // The script's own answer may be lost with the window.
    await app.client
      .executeScript(
        `fetch('ipc://localhost/' + encodeURIComponent('plugin:window|close'), { method: 'POST',
           body: JSON.stringify({ label: 'main' }), headers: { 'Content-Type': 'application/json' } });`,
        [],
      )
      .catch(() => {});
    // The window's end ends the application, and with it the automation session.
    const deadline = Date.now() + shortestLimitMs;
    let closed = false;
    while (!closed && Date.now() < deadline) {
      closed = await app.client.getTitle().then(
        () => false,
        () => true,
      );
      if (!closed) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(closed, 'the application still answers after plugin:window|close');
  });
});

describe('plugin:process|restart', () => {
  test('starts the application again in place, with its setup', async () => {
    const app = await startApp();
    const log = join(app.home, 'data/tech.kelvora.hub/logs/KelvoraHub.log');
    const starts = () =>
      readFileSync(log, 'utf8')
        .split('\n')
        .filter((line) => line.endsWith('KelvoraHub starting up...')).length;
    const [pid] = applicationPids(app.home);
    try {
      assert.ok(pid, 'the application process');
      assert.equal(starts(), 1);
      // The automation session ends with the old image, so the call is only sent.
      await app.client
        .executeScript(
          `fetch('ipc://localhost/' + encodeURIComponent('plugin:process|restart'), { method: 'POST', body: '{}',
             headers: { 'Content-Type': 'application/json' } });`,
          [],
        )
        .catch(() => {});
      await waitFor('the second start', () => (starts() === 2 ? true : undefined));
      assert.deepEqual(applicationPids(app.home), [pid], 'the same process, running a new image');
    } finally {
      // The restarted application is outside the driver's reach: end it by its
      // id before its HOME goes with the driver.
      if (pid) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // already ended
        }
        await waitFor('the restarted application to end', () => (applicationPids(app.home).length === 0 ? true : undefined)).catch(() => process.kill(pid, 'SIGKILL'));
      }
      await app.close();
    }
  });
});
