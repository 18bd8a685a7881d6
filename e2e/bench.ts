// IPC benchmarks in the real web view: round-trip latency of a small JSON
// command, and throughput of a 64 MiB raw body into the backend.
import { startApp } from './harness.ts';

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
}
