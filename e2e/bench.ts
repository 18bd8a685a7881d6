// IPC benchmarks in the real web view: round-trip latency of a small JSON
// command, throughput of a 64 MiB raw body into the backend, and a 64 MiB
// printer response pulled through the printer gateway against curl. Then the
// interface's own SHA-256 of a 256 MiB file against sha256sum, and a 40 MB
// G-code fetched and parsed into layers against its bare printer_fetch.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'esbuild';
import { promisify } from 'node:util';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { startApp } from './harness.ts';

const printerBody = Buffer.alloc(64 * 1024 * 1024, 0x5a);
const printer = createServer((_request, response) => {
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': printerBody.length });
  response.end(printerBody);
});
await new Promise<void>((resolve) => printer.listen(0, '127.0.0.1', resolve));
const printerUrl = `http://127.0.0.1:${(printer.address() as AddressInfo).port}/server/files/gcodes/big.gcode`;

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
  response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': gcodeBody.length });
  response.end(gcodeBody);
});
await new Promise<void>((resolve) => gcodeServer.listen(0, '127.0.0.1', resolve));
const gcodeUrl = `http://127.0.0.1:${(gcodeServer.address() as AddressInfo).port}/server/files/gcodes/big.gcode`;

// The interface's modules as one script for the page.
const uiModules = await build({
  stdin: {
    contents: "export { sha256OfFile } from './gcode/files/sha256';\nexport { parseGcodeLayers } from './recordings/layers';",
    resolveDir: join(import.meta.dirname, '../ui'),
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  globalName: 'kelvoraBench',
  write: false,
});
const uiScript = uiModules.outputFiles[0]!.text;

const app = await startApp();
try {
  const latency = await app.run<number[]>(`
    const times = [];
    for (let i = 0; i < 1100; i++) {
      const start = performance.now();
      const response = await fetch('ipc://localhost/plugin%3Ae2e%7Cecho', {
        method: 'POST', body: JSON.stringify({ id: i, name: 'printer' }), headers: { 'Content-Type': 'application/json' },
      });
      await response.json();
      if (i >= 100) times.push(performance.now() - start);
    }
    return times;
  `);
  latency.sort((a, b) => a - b);
  const at = (q: number) => latency[Math.min(latency.length - 1, Math.floor(q * latency.length))].toFixed(3);
  const mean = latency.reduce((a, b) => a + b, 0) / latency.length;
  console.log(`small JSON round trip (${latency.length} calls): mean ${mean.toFixed(3)} ms, p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, p99 ${at(0.99)} ms`);

  // The page's side of the gateway: a framed printer_fetch, then batches
  // of printer_fetch_read (each ends in a done byte) until the body is complete.
  const gateway = await app.run<number[]>(`
    const [url] = args;
    const call = async (command, body, json) => {
      const response = await fetch('ipc://localhost/' + command, {
        method: 'POST', body, headers: { 'Content-Type': json ? 'application/json' : 'application/octet-stream' },
      });
      if (!response.ok) throw new Error(await response.text());
      return new Uint8Array(await response.arrayBuffer());
    };
    const seconds = [];
    for (let round = 0; round < 3; round++) {
      const id = crypto.randomUUID();
      const head = new TextEncoder().encode(JSON.stringify({ id, method: 'GET', url, headers: [] }));
      const frame = new Uint8Array(4 + head.length);
      new DataView(frame.buffer).setUint32(0, head.length);
      frame.set(head, 4);
      const start = performance.now();
      const reply = await call('printer_fetch', frame, false);
      const headLength = new DataView(reply.buffer).getUint32(0);
      const answer = JSON.parse(new TextDecoder().decode(reply.subarray(4, 4 + headLength)));
      let received = reply.length - 4 - headLength;
      let done = answer.done;
      while (!done) {
        const batch = await call('printer_fetch_read', JSON.stringify({ id }), true);
        received += batch.length - 1;
        done = batch[batch.length - 1] === 1;
      }
      if (answer.status !== 200 || received !== 64 * 1024 * 1024) throw new Error('gateway answered ' + answer.status + ', ' + received + ' bytes');
      seconds.push((performance.now() - start) / 1000);
    }
    return seconds;
  `, printerUrl);
  // curl runs asynchronously: the printer server lives in this process.
  const curl: number[] = [];
  for (let round = 0; round < 3; round++) {
    const { stdout } = await promisify(execFile)('curl', ['-sS', '-o', '/dev/null', '-w', '%{time_total}', printerUrl]);
    curl.push(Number(stdout));
  }
  const rate = (times: number[]) => 64 / Math.min(...times);
  console.log(
    `64 MiB printer response: web view through printer_fetch ${rate(gateway).toFixed(1)} MiB/s, ` +
      `curl ${rate(curl).toFixed(1)} MiB/s, ratio ${(rate(gateway) / rate(curl)).toFixed(2)}`,
  );

  const throughput = await app.run<number[]>(`
    const body = new Uint8Array(64 * 1024 * 1024);
    for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
    const rates = [];
    for (let round = 0; round < 4; round++) {
      const start = performance.now();
      const response = await fetch('ipc://localhost/plugin%3Ae2e%7Csink_raw', {
        method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream' },
      });
      const { length } = await response.json();
      if (length !== body.length) throw new Error('backend received ' + length + ' bytes');
      rates.push(64 / ((performance.now() - start) / 1000));
    }
    return rates;
  `);
  const best = Math.max(...throughput);
  const average = throughput.reduce((a, b) => a + b, 0) / throughput.length;
  console.log(`64 MiB raw body (${throughput.length} rounds): mean ${average.toFixed(1)} MiB/s, best ${best.toFixed(1)} MiB/s`);

  const hashMiB = 256;
  // The bundle goes in the script itself: the page's policy refuses eval.
  const hashSeconds = await app.run<number>(uiScript + `
    const bytes = new Uint8Array(args[0] * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
    const file = new File([bytes], 'bench.webm');
    const start = performance.now();
    const digest = await kelvoraBench.sha256OfFile(file);
    window.__benchDigest = digest;
    return (performance.now() - start) / 1000;
  `, hashMiB);
  const digest = await app.run<string>('return window.__benchDigest;');
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-'));
  try {
    const bytes = Buffer.alloc(hashMiB * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
    writeFileSync(join(scratch, 'bench.webm'), bytes);
    const start = performance.now();
    const expected = execFileSync('sha256sum', [join(scratch, 'bench.webm')], { encoding: 'utf8' }).split(' ')[0];
    const sumSeconds = (performance.now() - start) / 1000;
    if (expected !== digest) throw new Error(`web view digest ${digest} differs from sha256sum ${expected}`);
    console.log(
      `SHA-256 of ${hashMiB} MiB: web view ${(hashMiB / hashSeconds).toFixed(1)} MiB/s, ` +
        `sha256sum ${(hashMiB / sumSeconds).toFixed(1)} MiB/s, ratio ${(sumSeconds / hashSeconds).toFixed(2)}`,
    );
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }

  const layerRounds = await app.run<{ fetch: number; parse: number; layers: number }[]>(uiScript + `
    const [url, size] = args;
    const call = async (command, body, json) => {
      const response = await fetch('ipc://localhost/' + command, {
        method: 'POST', body, headers: { 'Content-Type': json ? 'application/json' : 'application/octet-stream' },
      });
      if (!response.ok) throw new Error(await response.text());
      return new Uint8Array(await response.arrayBuffer());
    };
    const pull = async () => {
      const id = crypto.randomUUID();
      const head = new TextEncoder().encode(JSON.stringify({ id, method: 'GET', url, headers: [] }));
      const frame = new Uint8Array(4 + head.length);
      new DataView(frame.buffer).setUint32(0, head.length);
      frame.set(head, 4);
      const reply = await call('printer_fetch', frame, false);
      const headLength = new DataView(reply.buffer).getUint32(0);
      const answer = JSON.parse(new TextDecoder().decode(reply.subarray(4, 4 + headLength)));
      const parts = [reply.subarray(4 + headLength)];
      let done = answer.done;
      while (!done) {
        const batch = await call('printer_fetch_read', JSON.stringify({ id }), true);
        parts.push(batch.subarray(0, batch.length - 1));
        done = batch[batch.length - 1] === 1;
      }
      const body = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const part of parts) { body.set(part, at); at += part.length; }
      if (body.length !== size) throw new Error('gateway gave ' + body.length + ' bytes');
      return body;
    };
    const rounds = [];
    for (let round = 0; round < 3; round++) {
      let start = performance.now();
      const body = await pull();
      const fetched = (performance.now() - start) / 1000;
      start = performance.now();
      const data = kelvoraBench.parseGcodeLayers(new TextDecoder().decode(body));
      rounds.push({ fetch: fetched, parse: (performance.now() - start) / 1000, layers: data.highestLayer });
    }
    return rounds;
  `, gcodeUrl, gcodeBody.length);
  const bare = Math.min(...layerRounds.map((r) => r.fetch));
  const whole = Math.min(...layerRounds.map((r) => r.fetch + r.parse));
  console.log(
    `${(gcodeBody.length / 1e6).toFixed(0)} MB G-code (${layerRounds[0]!.layers} layers): printer_fetch ${bare.toFixed(2)} s, ` +
      `fetch + layer parse ${whole.toFixed(2)} s, ratio ${(whole / bare).toFixed(2)}`,
  );
} finally {
  await app.close();
  printer.close();
  gcodeServer.close();
}
