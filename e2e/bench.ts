// IPC benchmarks in the real web view: round-trip latency of a small JSON
// command, throughput of a 64 MiB raw body into the backend, and a 64 MiB
// printer response pulled through the printer gateway against curl.
import { execFile } from 'node:child_process';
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
} finally {
  await app.close();
  printer.close();
}
