// The workshop's filament rack and idle show in the real window: signed in,
// the hub fake's in-stock spools stand on the rack beside idle Moonraker fakes
// on 127.0.56.x; flying to the rack and clicking a spool opens the inventory at
// that spool; the idle printers play toys. Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { artifacts, waitFor } from '../../harness/harness.ts';

const uuid = (n: number) => `00000000-0000-4000-8000-0000000056${String(n).padStart(2, '0')}`;
const local = (n: number, host: string, name: string) => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name,
  host,
  port: null,
  addedAt: `2026-01-0${n}T10:00:00.000Z`,
  catalogModelKey: null,
});
const COLOURS = ['#E8412C', '#F2A81D', '#F5E663', '#5CC46B', '#2F9BD6', '#6A4FD1', '#D94FA8', '#FFFFFF', '#202020', '#8C5A3C', null];

describe('workshop rack and idle show', () => {
  const printers = [2, 3, 4, 5].map((n) => new FakePrinter({ host: `127.0.56.${n}`, mode: 'open' }));

  const suite = signedInSuite('workshop-rack', printers, (signIn) => {
    // A company account: production data, and so the rack, are wanted.
    signIn.idp.users.get('ann')!.groups = ['company:7'];
    const f = signIn.hub.filament;
    for (let i = 0; i < 38; i++) {
      const net = [1000, 750, 500, 2000][i % 4]!;
      f.addSpool({
        manufacturer: ['Acme', 'Polyform', 'Fila'][i % 3],
        name: `Shade ${i}`,
        material: ['PLA', 'PETG', 'ABS'][i % 3],
        color_hex: COLOURS[i % COLOURS.length],
        net_weight_g: net,
        remaining_g: Math.round(net * [1, 0.8, 0.55, 0.3, 0.1][i % 5]!),
      });
    }
    // Neither a loaded, a depleted nor a written-off spool stands on the rack.
    f.addSpool({ state: 'loaded', name: 'On a printer' });
    f.addSpool({ depleted: true, remaining_g: 0, name: 'Used up' });
    f.addSpool({ state: 'written_off', name: 'Gone' });
  });

  const root = (page: Page, key: string) => page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset[args[0]] ?? null;', key);
  const settled = (page: Page) => waitFor('the camera to arrive', async () => ((await root(page, 'flying')) === 'false' ? true : undefined), 30_000);

  /**
   * Moves a synthetic pointer over the canvas, nearest points to (x, y) first (shares of the canvas),
   * until the rack answers the wanted hover; answers that point in the viewport.
   */
  const findHover = (page: Page, wanted: 'spool' | 'any', from: { x: number; y: number }, reach: { x: number; y: number }) =>
    page.run<{ x: number; y: number; hover: string } | null>(
      `const [wanted, from, reach] = args;
       const canvas = document.querySelector('[data-testid=workshop-home] canvas');
       const home = document.querySelector('[data-testid=workshop-home]');
       const rect = canvas.getBoundingClientRect();
       const start = { x: rect.left + rect.width * from.x, y: rect.top + rect.height * from.y };
       const points = [];
       for (let dy = -reach.y; dy <= reach.y; dy += 22)
         for (let dx = -reach.x; dx <= reach.x; dx += 22) points.push({ x: start.x + dx, y: start.y + dy });
       points.sort((a, b) => Math.hypot(a.x - start.x, a.y - start.y) - Math.hypot(b.x - start.x, b.y - start.y));
       for (const { x, y } of points.slice(0, 160)) {
         const init = { clientX: x, clientY: y, bubbles: true, pointerType: 'mouse', pointerId: 1, isPrimary: true };
         canvas.dispatchEvent(new PointerEvent('pointermove', init));
         await new Promise((r) => setTimeout(r, 150));
         const hover = home.dataset.rackHover ?? '';
         if (hover.startsWith('spool:') || (wanted === 'any' && hover !== '')) return { x, y, hover };
       }
       return null;`,
      wanted,
      from,
      reach,
    );

  /** The rack hover after a synthetic pointer move to (x, y) in the viewport. */
  const hoverAt = (page: Page, x: number, y: number) =>
    page.run<string>(
      `const canvas = document.querySelector('[data-testid=workshop-home] canvas');
       canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: args[0], clientY: args[1], bubbles: true, pointerType: 'mouse', pointerId: 1, isPrimary: true }));
       await new Promise((r) => setTimeout(r, 600));
       return document.querySelector('[data-testid=workshop-home]').dataset.rackHover ?? '';`,
      x,
      y,
    );

  /** Where the leftmost printer tag sits, as shares of the canvas. */
  const leftmostTag = (page: Page) =>
    page.run<{ x: number; y: number }>(
      `const rect = document.querySelector('[data-testid=workshop-home] canvas').getBoundingClientRect();
       const tags = [...document.querySelectorAll('[data-testid^=workshop-tag-]')].map((t) => t.getBoundingClientRect());
       const left = tags.reduce((a, b) => (b.left < a.left ? b : a));
       return { x: (left.left - rect.left) / rect.width, y: (left.bottom - rect.top) / rect.height };`,
    );

  const clickAt = async (x: number, y: number) => {
    await suite.app.client.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pause', duration: 120 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await suite.app.client.releaseActions();
  };

  /** Where the printers stand on screen: the boxes under their tags (CSS px of the window). */
  const printerBoxes = (page: Page) =>
    page.run<{ left: number; top: number; right: number; bottom: number }[]>(
      `const canvas = document.querySelector('[data-testid=workshop-home] canvas').getBoundingClientRect();
       const tags = [...document.querySelectorAll('[data-testid^=workshop-tag-]')].map((tag) => tag.getBoundingClientRect());
       const middles = tags.map((r) => (r.left + r.right) / 2);
       // Half the way to the next printer at most, so the rack beside the first stays out.
       const reach = Math.min(70, ...middles.slice(1).map((m, i) => Math.abs(m - middles[i]) / 2));
       return tags.map((r, i) => ({
         left: Math.max(canvas.left, middles[i] - reach), top: Math.max(canvas.top, r.bottom),
         right: Math.min(canvas.right, middles[i] + reach), bottom: Math.min(canvas.bottom, r.bottom + 3 * reach),
       })).filter((box) => box.right > box.left && box.bottom > box.top);`,
    );

  /** Pixels under the printers' tags in a toy's colours (warm, green or purple), far from the scene's blues. */
  const toyPixels = (name: string, boxes: { left: number; top: number; right: number; bottom: number }[]) => {
    const png = PNG.sync.read(readFileSync(join(artifacts, `${name}.png`)));
    let count = 0;
    for (const box of boxes)
      for (let y = Math.max(0, Math.round(box.top)); y < Math.min(png.height, box.bottom); y++)
        for (let x = Math.max(0, Math.round(box.left)); x < Math.min(png.width, box.right); x++) {
          const i = (y * png.width + x) * 4;
          const [r, g, b] = [png.data[i]!, png.data[i + 1]!, png.data[i + 2]!];
          const warm = r > 120 && r > b + 50;
          const green = g > 150 && r < 150 && b < g - 30;
          const purple = r > 140 && g < r - 20 && b > 180;
          if (warm || green || purple) count++;
        }
    return count;
  };

  test('the rack stands beside the printers; a spool click opens it in the inventory; idle printers play toys', async (t) => {
    const stored = printers.map((p, i) => local(i + 1, p.options.host, `Idle ${i + 1}`));
    // The page's clock at the login form, before the workshop scene can start.
    let loginMs = 0;
    const atLogin = async (page: Page) => void (loginMs = await page.run<number>('return performance.now();'));
    await suite.session(
      { 'kelvora:local-printers': JSON.stringify(stored) },
      async (page) => {
        await page.testId('workshop-home', 30_000);
        await waitFor('the rack with its 38 spools', async () => ((await root(page, 'rack')) === '38' ? true : undefined), 30_000);
        await settled(page);
        // On the first build the spools drop in one after another.
        await new Promise((r) => setTimeout(r, 2500));
        await page.screenshot('workshop-rack-overview');
        // A free printer waits at least 8 s of scene time before its first toy, and the scene's
        // clock never runs ahead of the page's since the login: read after the shot, it bounds the shot.
        const sinceLoginMs = (await page.run<number>('return performance.now();')) - loginMs;
        if (sinceLoginMs < 8000) assert.equal(toyPixels('workshop-rack-overview', await printerBoxes(page)), 0, 'a toy on a bed before the first wait ended');
        else t.diagnostic(`the overview was shot ${Math.round(sinceLoginMs)} ms after the login, past the first wait: toys may stand in it`);

        // Clicking the rack in the overview flies to it; a spool click there opens the inventory at that spool.
        // The rack stands left of the first printer: search there.
        const tag = await leftmostTag(page);
        const there = await findHover(page, 'any', { x: tag.x - 0.08, y: tag.y + 0.06 }, { x: 120, y: 110 });
        assert.ok(there, 'the rack answers the pointer in the overview');
        await clickAt(there.x, there.y);
        await waitFor('the rack as the target', async () => ((await root(page, 'rackFocus')) === 'true' ? true : undefined), 10_000);
        await settled(page);
        // The camera leans with the pointer: wait until the same spool stays under it.
        let spool: { x: number; y: number; hover: string } | null = null;
        await waitFor(
          'a spool that stays under the pointer',
          async () => {
            const found = await findHover(page, 'spool', { x: 0.5, y: 0.45 }, { x: 200, y: 200 });
            if (!found) return undefined;
            await new Promise((r) => setTimeout(r, 2500));
            spool = found;
            return (await hoverAt(page, found.x, found.y)) === found.hover ? true : undefined;
          },
          60_000,
        );
        assert.ok(spool, 'a spool answers the pointer at the rack');
        const { x, y, hover } = spool as { x: number; y: number; hover: string };
        await page.screenshot('workshop-rack');
        const code = hover.slice('spool:'.length);

        // The hovered spool's label stands over it; the rack tag sums the stock and, at the rack, offers to open it.
        const overlays = await page.run<{ label: string | null; labelText: string; labelBox: number[]; tag: string; open: boolean; tagBottom: number; openTop: number }>(
          `const label = document.querySelector('[data-testid=spool-label]');
           const box = label?.getBoundingClientRect();
           const tag = document.querySelector('[data-testid=rack-tag]');
           const open = document.querySelector('[data-testid=rack-open]');
           return {
             label: label?.dataset.code ?? null, labelText: label?.innerText ?? '', labelBox: box ? [box.left, box.top, box.width, box.height] : [],
             tag: tag?.getAttribute('aria-label') ?? '', open: !!open && open.getBoundingClientRect().width > 0,
             tagBottom: tag?.getBoundingClientRect().bottom ?? 0, openTop: open?.getBoundingClientRect().top ?? 0,
           };`,
        );
        const hovered = [...suite.signIn.hub.filament.spools.values()].find((s) => s.code === code)!;
        assert.equal(overlays.label, code);
        assert.match(overlays.labelText, new RegExp(`№ ${hovered.number} · ${hovered.manufacturer} ${hovered.name}\\n${hovered.material} · `));
        assert.ok(overlays.labelBox[2]! > 0 && Math.abs(overlays.labelBox[0]! + overlays.labelBox[2]! / 2 - x) < 80, `the label stands over the spool: ${overlays.labelBox}`);
        assert.match(overlays.tag, /38/);
        assert.ok(overlays.open && overlays.openTop > overlays.tagBottom, 'the open button sits under the rack tag');
        await page.screenshot('workshop-rack-tag');
        assert.ok([...suite.signIn.hub.filament.spools.values()].some((s) => s.code === code && s.state === 'in_stock'));
        // The production page reads its link once and then drops it from the address: keep every address taken.
        await page.run(
          `window.visited = [];
           for (const name of ['pushState', 'replaceState']) {
             const original = history[name].bind(history);
             history[name] = (state, title, url) => { window.visited.push(String(url)); return original(state, title, url); };
           }
           return null;`,
        );
        await clickAt(x, y);
        await waitFor(
          'the inventory at the spool',
          async () => {
            const visited = await page.run<string[]>('return window.visited ?? [];');
            return visited.some((url) => url.endsWith(`/production?tab=inventory&spool=${code}`)) ? true : undefined;
          },
          15_000,
        );
        const name = [...suite.signIn.hub.filament.spools.values()].find((s) => s.code === code)!.name as string;
        await waitFor('the spool card', async () => ((await page.testId('spool-card', 20_000)).includes(name) ? true : undefined), 20_000);
        await page.testId('inventory-tab', 20_000);
      },
      { atLogin },
    );

    await suite.session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await settled(page);
      // A smaller window keeps llvmpipe's frames quick enough that the scene does not go still
      // (the idle show stops at the lowest quality). The first toys start within 8..30 s.
      await suite.app.client.setWindowRect(null, null, 820, 620);
      const counts = await waitFor(
        'a toy on a bed',
        async () => {
          const boxes = await printerBoxes(page);
          if (boxes.length !== 4) return undefined;
          await page.screenshot('workshop-toys');
          const found = boxes.map((box) => toyPixels('workshop-toys', [box]));
          return Math.max(...found) > 30 ? found : undefined;
        },
        240_000,
      );
      const playing = counts.indexOf(Math.max(...counts));
      // A third of the printers at most show a toy at once: under the other two there is none to see.
      assert.deepEqual([...counts].sort((a, b) => a - b).slice(0, 2), [0, 0], `toy colours under printers without a toy: ${counts.join(', ')} pixels`);
      // Close up (in a window wide enough for the dock beside it), the toy grows on the bed layer by layer.
      await suite.app.client.setWindowRect(null, null, 1360, 860);
      await page.click(`[data-testid="workshop-tag-local:${uuid(playing + 1)}"]`);
      await waitFor('the close-up', async () => ((await root(page, 'focused')) === `local:${uuid(playing + 1)}` ? true : undefined));
      await settled(page);
      await page.screenshot('workshop-toy-close');
    });
  });
});
