// IPC benchmarks in the real web view, each beside a reference taken in the
// same run with the rounds of the two interleaved: a small JSON command's
// round trip against a custom-scheme fetch of a small page file; a 64 MiB
// printer response pulled through the printer gateway against the same
// page's custom-scheme fetch of 64 MiB; a 64 MiB upload to a printer through
// the gateway against the same page's custom-scheme upload of those bytes;
// the interface's SHA-256 of a 256 MiB file against the same code in a bare
// page of the same WebKitGTK; and a 40 MB G-code fetched through the gateway
// and parsed into layers against a bare page of the same WebKitGTK fetching
// it and counting its layers the plain way (split, one layer per Z move).
// The window has a keyring of its own.
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { median, pageScript } from './gcodeBenchText.ts';
import { ownSecretService, startApp, startBarePage } from '../harness/harness.ts';

const ROUNDS = 3;
const MiB = 1024 * 1024;

async function listen(server: ReturnType<typeof createServer>): Promise<number> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return (server.address() as AddressInfo).port;
}

const printerBody = Buffer.alloc(64 * MiB, 0x5a);
let uploaded = 0;
const printer = createServer((request, response) => {
  if (request.method === 'POST') {
    let received = 0;
    request.on('data', (chunk: Buffer) => (received += chunk.length));
    request.on('end', () => {
      uploaded = received;
      response.writeHead(201, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ result: { item: { path: 'bench.gcode', root: 'gcodes' }, action: 'create_file' } }));
    });
    return;
  }
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': printerBody.length });
  response.end(printerBody);
});
const printerOrigin = `http://127.0.0.1:${await listen(printer)}`;

// 40 MB of G-code: layers of square perimeters with absolute extrusion.
const gcodeLines: string[] = ['G90', 'M82'];
let extruded = 0;
let gcodeBytes = 0;
for (let layer = 1; gcodeBytes < 40_000_000; layer += 1) {
  const lines = [`G1 Z${(layer * 0.2).toFixed(2)} F600`];
  for (let i = 0; i < 40; i += 1) lines.push(`G1 X${(20 + i).toFixed(3)} Y${(80 - i).toFixed(3)} E${(extruded += 0.05).toFixed(5)}`);
  gcodeBytes += lines.reduce((n, line) => n + line.length + 1, 0);
  gcodeLines.push(...lines);
}
const gcodeBody = Buffer.from(gcodeLines.join('\n'));
const gcodeServer = createServer((_request, response) => {
  response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': gcodeBody.length, 'Access-Control-Allow-Origin': '*' });
  response.end(gcodeBody);
});
const gcodeUrl = `http://127.0.0.1:${await listen(gcodeServer)}/server/files/gcodes/big.gcode`;

// The interface's modules as scripts for the pages (their policy refuses
// eval, so each script carries its bundle): the hash alone, which the bare
// page runs too, and what only the application's page can run.
const hashScript = await pageScript("export { sha256OfFile } from './ui/services/gcode/sha256';", 'kelvoraHash');
const appScript = await pageScript(
  "export { parseGcodeLayers } from './ui/recordings/layers';\nexport { uploadThroughNativeTransport } from './ui/services/printers/moonraker/nativeUpload';",
  'kelvoraBench',
);

// The page's side of the gateway and of the e2e plugin's raw commands.
const calls = `
  const call = async (command, body, json) => {
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', body, headers: { 'Content-Type': json ? 'application/json' : 'application/octet-stream' },
    });
    if (!response.ok) throw new Error(await response.text());
    return new Uint8Array(await response.arrayBuffer());
  };
  // A framed printer_fetch, then batches of printer_fetch_read (each ends in
  // a done byte) until the body is complete; the body's parts.
  const pull = async (url) => {
    const id = crypto.randomUUID();
    const head = new TextEncoder().encode(JSON.stringify({ id, method: 'GET', url, headers: [] }));
    const frame = new Uint8Array(4 + head.length);
    new DataView(frame.buffer).setUint32(0, head.length);
    frame.set(head, 4);
    const reply = await call('printer_fetch', frame, false);
    const headLength = new DataView(reply.buffer).getUint32(0);
    const answer = JSON.parse(new TextDecoder().decode(reply.subarray(4, 4 + headLength)));
    if (answer.status !== 200) throw new Error('the gateway answered ' + answer.status);
    const parts = [reply.subarray(4 + headLength)];
    let done = answer.done;
    while (!done) {
      const batch = await call('printer_fetch_read', JSON.stringify({ id }), true);
      parts.push(batch.subarray(0, batch.length - 1));
      done = batch[batch.length - 1] === 1;
    }
    return parts;
  };
  const size = (parts) => parts.reduce((n, part) => n + part.length, 0);
  const seconds = async (work) => {
    const start = performance.now();
    await work();
    return (performance.now() - start) / 1000;
  };`;

const rate = (mib: number, times: number[]) => mib / Math.min(...times);
const ratio = (value: number) => value.toFixed(2);

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-'));
const secrets = await ownSecretService(scratch);
const env = { DBUS_SESSION_BUS_ADDRESS: secrets.address };
const app = await startApp({ env });
const bare = await startBarePage(env);
try {
  // Each call in turn with a fetch of the entry page, which the page scheme
  // answers from memory without the command router; the first 100 of each warm up.
  const trips = await app.run<{ command: number[]; page: number[] }>(`
    const command = async () => {
      const response = await fetch('ipc://localhost/plugin%3Ae2e%7Cecho', {
        method: 'POST', body: JSON.stringify({ id: 1, name: 'printer' }), headers: { 'Content-Type': 'application/json' },
      });
      await response.json();
    };
    const page = async () => (await fetch('kelvora://localhost/index.html', { cache: 'no-store' })).text();
    const times = { command: [], page: [] };
    for (let i = 0; i < 1100; i++) {
      for (const [name, work] of i % 2 ? [['command', command], ['page', page]] : [['page', page], ['command', command]]) {
        const start = performance.now();
        await work();
        if (i >= 100) times[name].push(performance.now() - start);
      }
    }
    return times;
  `);
  const spread = (times: number[]) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!.toFixed(3);
    const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
    return { mean, text: `mean ${mean.toFixed(3)} ms, p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, p99 ${at(0.99)} ms` };
  };
  const command = spread(trips.command);
  const page = spread(trips.page);
  console.log(
    `small JSON round trip (${trips.command.length} calls): ${command.text}; ` +
      `reference custom-scheme fetch of the entry page (${trips.page.length} fetches): ${page.text}; ratio ${ratio(command.mean / page.mean)} (mean)`,
  );

  const download = await app.run<{ gateway: number[]; scheme: number[] }>(
    `${calls}
    const [url, length, rounds] = args;
    const times = { gateway: [], scheme: [] };
    for (let round = 0; round < rounds; round++) {
      times.gateway.push(await seconds(async () => {
        const received = size(await pull(url));
        if (received !== length) throw new Error('the gateway gave ' + received + ' bytes');
      }));
      times.scheme.push(await seconds(async () => {
        const received = (await call('plugin:e2e|source_raw', JSON.stringify({ length }), true)).length;
        if (received !== length) throw new Error('the custom scheme gave ' + received + ' bytes');
      }));
    }
    return times;`,
    `${printerOrigin}/server/files/gcodes/big.gcode`,
    printerBody.length,
    ROUNDS,
  );
  console.log(
    `64 MiB printer response: through the gateway (printer_fetch) ${rate(64, download.gateway).toFixed(1)} MiB/s; ` +
      `reference custom-scheme fetch of 64 MiB in the same page ${rate(64, download.scheme).toFixed(1)} MiB/s; ` +
      `ratio ${ratio(rate(64, download.gateway) / rate(64, download.scheme))} (best of ${ROUNDS} interleaved rounds)`,
  );

  const upload = await app.run<{ gateway: number[]; scheme: number[] }>(
    `${appScript}
    ${calls}
    const [url, length, rounds] = args;
    const body = new Uint8Array(length);
    for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
    const file = new Blob([body]);
    const times = { gateway: [], scheme: [] };
    for (let round = 0; round < rounds; round++) {
      times.gateway.push(await seconds(() => kelvoraBench.uploadThroughNativeTransport({ url, file, fileName: 'bench.gcode', fields: [['root', 'gcodes']] })));
      times.scheme.push(await seconds(async () => {
        const response = await fetch('ipc://localhost/plugin%3Ae2e%7Csink_raw', {
          method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream' },
        });
        const { length: received } = await response.json();
        if (received !== length) throw new Error('the backend received ' + received + ' bytes');
      }));
    }
    return times;`,
    `${printerOrigin}/server/files/upload`,
    64 * MiB,
    ROUNDS,
  );
  if (uploaded < 64 * MiB) throw new Error(`the printer received ${uploaded} bytes of the upload`);
  console.log(
    `64 MiB upload to a printer: through the gateway (printer_upload_*, 4 MiB slices) ${rate(64, upload.gateway).toFixed(1)} MiB/s; ` +
      `reference custom-scheme upload of the same bytes in the same page ${rate(64, upload.scheme).toFixed(1)} MiB/s; ` +
      `ratio ${ratio(rate(64, upload.gateway) / rate(64, upload.scheme))} (best of ${ROUNDS} interleaved rounds)`,
  );

  const hashMiB = 256;
  const hash = `${hashScript}
    const bytes = new Uint8Array(args[0] * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
    const file = new File([bytes], 'bench.webm');
    const start = performance.now();
    const digest = await kelvoraHash.sha256OfFile(file);
    return { digest, seconds: (performance.now() - start) / 1000 };`;
  const expected = (() => {
    const bytes = Buffer.alloc(hashMiB * MiB);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
    return createHash('sha256').update(bytes).digest('hex');
  })();
  const hashTimes = { app: [] as number[], bare: [] as number[] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const [where, run] of [
      ['app', app.run],
      ['bare', bare.run],
    ] as const) {
      const { digest, seconds } = await run<{ digest: string; seconds: number }>(hash, hashMiB);
      if (digest !== expected) throw new Error(`the ${where} page's digest ${digest} differs from Node's ${expected}`);
      hashTimes[where].push(seconds);
    }
  }
  console.log(
    `SHA-256 of ${hashMiB} MiB (sha256OfFile): application page ${rate(hashMiB, hashTimes.app).toFixed(1)} MiB/s; ` +
      `reference the same code in a bare page ${rate(hashMiB, hashTimes.bare).toFixed(1)} MiB/s; ` +
      `ratio ${ratio(rate(hashMiB, hashTimes.app) / rate(hashMiB, hashTimes.bare))} (best of ${ROUNDS} interleaved rounds)`,
  );

  const layerTimes = { app: [] as number[], bare: [] as number[] };
  const layers = { app: 0, bare: 0 };
  for (let round = 0; round < ROUNDS; round += 1) {
    const inApp = await app.run<{ seconds: number; layers: number }>(
      `${appScript}
      ${calls}
      const [url, length] = args;
      const start = performance.now();
      const parts = await pull(url);
      const body = new Uint8Array(size(parts));
      let at = 0;
      for (const part of parts) { body.set(part, at); at += part.length; }
      if (body.length !== length) throw new Error('the gateway gave ' + body.length + ' bytes');
      const data = kelvoraBench.parseGcodeLayers(new TextDecoder().decode(body));
      return { seconds: (performance.now() - start) / 1000, layers: data.highestLayer };`,
      gcodeUrl,
      gcodeBody.length,
    );
    const inBare = await bare.run<{ seconds: number; layers: number }>(
      `const [url] = args;
      const start = performance.now();
      const text = await (await fetch(url)).text();
      let layers = 0;
      for (const line of text.split('\\n')) if (/^G[01] .*Z/.test(line)) layers++;
      return { seconds: (performance.now() - start) / 1000, layers };`,
      gcodeUrl,
    );
    layerTimes.app.push(inApp.seconds);
    layerTimes.bare.push(inBare.seconds);
    [layers.app, layers.bare] = [inApp.layers, inBare.layers];
  }
  console.log(
    `${(gcodeBody.length / 1e6).toFixed(0)} MB G-code: fetch through the gateway + layer parse ${median(layerTimes.app).toFixed(2)} s (${layers.app} layers); ` +
      `reference a bare page's fetch + plain layer count ${median(layerTimes.bare).toFixed(2)} s (${layers.bare} layers); ` +
      `ratio ${ratio(median(layerTimes.app) / median(layerTimes.bare))} (median of ${ROUNDS} interleaved rounds)`,
  );
} finally {
  await bare.close();
  await app.close();
  secrets.close();
  printer.close();
  gcodeServer.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
