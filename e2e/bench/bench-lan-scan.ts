// The /24 scan of the add-printer dialog in the real window (a keyring of its
// own) against fake printers in a network namespace, beside a Node script that
// probes the same candidates directly with the same plan (32 workers, 7125 and
// 80 at once, 1.5 s limits), the two in turns. Prints the best time of each
// and their ratio.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { signedIn } from '../harness/fleetPage.ts';
import { ownSecretService } from '../harness/harness.ts';
import { startSignInFakes } from '../harness/peers.ts';
import { CONTROL_VARIABLE, runInside, withLan } from '../net/lanNamespaces.ts';

const WORKERS = 32;
const ROUNDS = 2;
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
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-lan-'));
  const secrets = await ownSecretService(scratch);
  const fakes = await startSignInFakes(scratch);
  try {
    const times = { window: [] as number[], direct: [] as number[] };
    await signedIn({ env: { ...fakes.env, DBUS_SESSION_BUS_ADDRESS: secrets.address }, storage: { 'kelvora.workshop.view': 'list' } }, async (page) => {
      await page.testId('dashboard-empty');
      await page.press('Добавить принтер');
      await page.testId('add-choice');
      for (let round = 0; round < ROUNDS; round += 1) {
        // The first scan starts with the choice of the local network, the next with "Искать заново".
        times.window.push(
          await page.run<number>(
            `const [first] = args;
             const start = performance.now();
             if (first) document.querySelector('[data-testid=choice-local]').click();
             else [...document.querySelectorAll('[data-testid=add-scan] button')].find((button) => button.innerText.includes('Искать заново')).click();
             let started = false;
             for (;;) {
               const scan = document.querySelector('[data-testid=add-scan]');
               started ||= scan?.dataset.running === 'true';
               if (started && scan.dataset.running === 'false' && scan.innerText.includes('253')) return performance.now() - start;
               await new Promise((r) => setTimeout(r, 20));
             }`,
            round === 0,
          ),
        );
        times.direct.push(await nodeScan());
      }
    });
    const windowMs = Math.min(...times.window);
    const directMs = Math.min(...times.direct);
    console.log(
      `LAN scan of a /24 (253 candidates, 3 printers): window ${windowMs.toFixed(0)} ms; ` +
        `reference Node probing the same candidates directly ${directMs.toFixed(0)} ms; ratio ${(windowMs / directMs).toFixed(2)} (best of ${ROUNDS} interleaved rounds)`,
    );
  } finally {
    await fakes.close();
    secrets.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
