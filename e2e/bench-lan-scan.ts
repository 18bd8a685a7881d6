// The /24 scan of the add-printer dialog in the real window against fake
// printers in a network namespace, beside a Node script that probes the same
// candidates directly with the same plan (32 workers, 7125 and 80 at once,
// 1.5 s limits). Prints both times and their ratio.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { signedIn, startSignInFakes } from './fleetPage.ts';
import { unlockKeyring } from './harness.ts';
import { CONTROL_VARIABLE, runInside, withLan } from './lanNamespaces.ts';

const WORKERS = 32;
const LIMIT_MS = 1500;

async function ask(url: string): Promise<boolean> {
  try {
    const response = await fetch(url, { headers: { Accept: 'application/json' }, signal: AbortSignal.timeout(LIMIT_MS) });
    await response.arrayBuffer();
    return response.ok;
  } catch {
    return false;
  }
}

async function nodeScan(): Promise<number> {
  const candidates = Array.from({ length: 254 }, (_, i) => `10.77.0.${i + 1}`).filter((host) => host !== '10.77.0.1');
  const start = performance.now();
  let next = 0;
  const worker = async () => {
    while (next < candidates.length) {
      const host = candidates[next++]!;
      const answers = await Promise.all([7125, 80].map((port) => ask(`http://${host}:${port}/server/info`)));
      if (answers.some(Boolean)) await ask(`http://${host}:${answers[0] ? 7125 : 80}/printer/info`);
    }
  };
  await Promise.all(Array.from({ length: WORKERS }, worker));
  return performance.now() - start;
}

if (!process.env[CONTROL_VARIABLE]) {
  const printers = [
    { host: '10.77.0.5', mode: 'open', hostname: 'voron-five' },
    { host: '10.77.0.9', mode: 'open', moonrakerOn80: true },
    { host: '10.77.0.12', mode: 'apiKey' },
  ];
  await withLan(printers, async (lan) => {
    const code = await runInside(lan, [import.meta.filename]);
    if (code !== 0) throw new Error(`the namespaced bench failed (${code})`);
  });
} else {
  unlockKeyring();
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-lan-'));
  const fakes = await startSignInFakes(scratch);
  try {
    let windowMs = 0;
    await signedIn({ env: fakes.env, storage: { 'kelvora.workshop.view': 'list' }, artifacts: scratch }, async (page) => {
      await page.testId('dashboard-empty');
      await page.press('Добавить принтер');
      await page.testId('add-choice');
      windowMs = await page.run<number>(
        `const start = performance.now();
         document.querySelector('[data-testid=choice-local]').click();
         for (;;) {
           const scan = document.querySelector('[data-testid=add-scan]');
           if (scan && scan.dataset.running === 'false' && scan.innerText.includes('253')) return performance.now() - start;
           await new Promise((r) => setTimeout(r, 20));
         }`,
      );
    });
    const directMs = await nodeScan();
    console.log(`LAN scan of a /24 (253 candidates, 3 printers): window ${windowMs.toFixed(0)} ms, Node direct ${directMs.toFixed(0)} ms, ratio ${(windowMs / directMs).toFixed(2)}`);
  } finally {
    await fakes.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
