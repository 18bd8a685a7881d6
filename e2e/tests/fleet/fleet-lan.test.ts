// The LAN scan and pairing in network namespaces the test makes: the test
// process, the window, Xvfb and the bus run in one (10.77.0.1/24); fake
// printers answer at .5 (named, with the companion), .9 (Moonraker on port 80)
// and .12 (wants an API key) in a peer namespace over a veth pair
// (net/lanNamespaces.ts). The file runs itself again inside the first namespace.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { signedIn, type Page } from '../../harness/fleetPage.ts';
import { unlockKeyring, waitFor } from '../../harness/harness.ts';
import { startSignInFakes, type SignInFakes } from '../../harness/peers.ts';
import { CONTROL_VARIABLE, runInside, withLan } from '../../net/lanNamespaces.ts';
import { call } from '../../harness/page.ts';

const inside = process.env[CONTROL_VARIABLE];

if (!inside) {
  const printers = [
    { host: '10.77.0.5', mode: 'open', hostname: 'voron-five', companionTokens: [], pairReplies: [{ status: 429, body: {} }] },
    { host: '10.77.0.9', mode: 'open', moonrakerOn80: true, hostname: ' ' },
    { host: '10.77.0.12', mode: 'apiKey' },
  ];
  test('the LAN scan and pairing, run inside a network namespace', { timeout: 540_000, skip: process.getuid?.() !== 0 && 'network namespaces need root' }, async () => {
    await withLan(printers, async (lan) => {
      const code = await runInside(lan, ['--test', '--test-concurrency=1', '--test-timeout=480000', import.meta.filename]);
      assert.equal(code, 0, 'the namespaced run failed');
    });
  });
} else {
  describe('fleet on a LAN', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-fleet-lan-'));
    let fakes: SignInFakes;

    before(async () => {
      await unlockKeyring();
      fakes = await startSignInFakes(scratch);
    });
    after(async () => {
      await fakes?.close();
      rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    });

    const fake = async <T>(host: string, action: string): Promise<T> => (await fetch(`${inside}/${host}/${action}`)).json() as Promise<T>;
    const hits = (page: Page) =>
      page.run<{ host: string; text: string }[]>('return [...document.querySelectorAll("[data-testid=scan-hit]")].map((n) => ({ host: n.dataset.host, text: n.innerText }));');

    test('scans the subnet, adds a hit and pairs with its companion', async () => {
      // .5 is kept from before without a fixed port, so its companion can be tried first once paired.
      const five = { source: 'local', id: 'local:00000000-0000-4000-8000-000000000005', name: 'Five', host: '10.77.0.5', port: null, addedAt: '2026-01-05T10:00:00.000Z' };
      const storage = { 'kelvora.workshop.view': 'list', 'kelvora:local-printers': JSON.stringify([five]) };
      await signedIn({ env: fakes.env, storage }, async (page) => {
        await page.shows('Five');
        await page.click('[data-testid=add-printer-tile]');
        await page.click('[data-testid=choice-local]');
        await page.testId('add-scan');
        await page.screenshot('add-scan-running');
        await page.shows('Проверено 253 из 253', 120_000);
        const found = await hits(page);
        assert.deepEqual(found.map((hit) => hit.host).sort(), ['10.77.0.12', '10.77.0.5', '10.77.0.9']);
        const byHost = Object.fromEntries(found.map((hit) => [hit.host, hit.text]));
        assert.match(byHost['10.77.0.5']!, /voron-five[\s\S]*10\.77\.0\.5:7125/);
        assert.match(byHost['10.77.0.9']!, /^10\.77\.0\.9\nпорт 80/);
        assert.match(byHost['10.77.0.12']!, /порт 7125 · нужен ключ API/);
        await page.screenshot('add-scan-hits');

        await page.click('[data-testid=scan-hit][data-host="10.77.0.9"]');
        await page.testId('add-local-success');
        await page.press('Готово');
        await page.shows('10.77.0.9');
        const [printer, added] = JSON.parse(await page.run<string>('return localStorage.getItem("kelvora:local-printers");'));
        assert.deepEqual([added.host, added.port, added.name], ['10.77.0.9', 80, '10.77.0.9']);
        assert.equal(printer.daemon.version, '1.4.0');

        // Pairing: the first answer is 429, the second issues the token.
        await page.click(`[data-printer-id="${printer.id}"] [data-testid=tile-pair]`);
        await page.type('[data-testid=pair-code]', '246810');
        await page.click('[data-testid=pair-submit]');
        await page.shows('Слишком часто');
        await page.click('[data-testid=pair-submit]');
        await page.gone('Спарить принтер');
        const requests = await fake<unknown[]>('10.77.0.5', 'pair-requests');
        assert.deepEqual(requests.at(-1), { code: '246810', device_name: 'KelvoraHub (Linux x86_64)' });
        const token = await page.run<string | null>(`${call} return (await call('plugin:auth|get_paired_token', { printerId: args[0] })).json;`, printer.id);
        assert.equal(typeof token, 'string');

        // A new page reads the token at start and asks the companion first, with it.
        const seen = (await fake<unknown[]>('10.77.0.5', 'companion')).length;
        await page.reload();
        await waitFor(
          'a probe through the companion',
          async () => {
            const calls = (await fake<{ path: string; paired: boolean }[]>('10.77.0.5', 'companion')).slice(seen);
            return calls.some((c) => c.path === '/server/info' && c.paired) ? true : undefined;
          },
          30_000,
        );
      });
    });
  });
}
