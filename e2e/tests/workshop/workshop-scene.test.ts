// The workshop scene's loop in the real window, printers live from Moonraker
// fakes on 127.0.57.x: a camera drag turns the view, a floor click shows the
// probe reading, a calm scene with the pointer resting draws nothing; a lost
// graphics context and a window without WebGL fall back to the list.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { ELEMENT_KEY, elementOf, waitFor } from '../../harness/harness.ts';
import { settled } from '../../harness/workshopPage.ts';

const uuid = (n: number) => `00000000-0000-4000-8000-0000000057${String(n).padStart(2, '0')}`;
const local = (n: number, host: string, name: string) => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name,
  host,
  port: null,
  addedAt: `2026-01-0${n}T10:00:00.000Z`,
  catalogModelKey: null,
});
const CANVAS = '[data-testid=workshop-canvas]';

describe('workshop scene', () => {
  const printers = [
    new FakePrinter({ host: '127.0.57.2', mode: 'open' }),
    new FakePrinter({ host: '127.0.57.3', mode: 'open' }),
    new FakePrinter({ host: '127.0.57.4', mode: 'open' }),
  ];
  const stored = JSON.stringify([local(1, '127.0.57.2', 'Left'), local(2, '127.0.57.3', 'Middle'), local(3, '127.0.57.4', 'Right')]);
  const suite = signedInSuite('workshop-scene', printers);
  const session = (storage: Record<string, string>, body: (page: Page) => Promise<void>, webgl = true) => suite.session(storage, body, { webgl });

  const tagAt = (page: Page, n: number) =>
    page.run<{ x: number; y: number }>(
      'const r = document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.bottom };',
      `local:${uuid(n)}`,
    );
  /** Moves the real pointer to (x, y) from the canvas centre, pressing and dragging by (dx, dy) when asked. */
  async function pointer(x: number, y: number, drag?: { dx: number; dy: number }) {
    const origin = { [ELEMENT_KEY]: await elementOf(suite.app.client, CANVAS) };
    const actions: unknown[] = [
      { type: 'pointerMove', duration: 0, origin, x, y },
      { type: 'pointerDown', button: 0 },
    ];
    if (drag)
      actions.push(
        { type: 'pointerMove', duration: 300, origin, x: x + drag.dx / 2, y: y + drag.dy / 2 },
        { type: 'pointerMove', duration: 300, origin, x: x + drag.dx, y: y + drag.dy },
      );
    actions.push({ type: 'pointerUp', button: 0 });
    await suite.app.client.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
    await suite.app.client.releaseActions();
  }
  /** Counts the scene's drawn frames from now on: every frame clears the canvas once. */
  const countFrames = (page: Page) =>
    page.run(
      `const gl = document.querySelector(args[0]).getContext('webgl2');
      window.__frames = 0;
      if (!gl.__counted) { const clear = gl.clear.bind(gl); gl.clear = (bits) => { window.__frames += 1; return clear(bits); }; gl.__counted = true; }
      return null;`,
      CANVAS,
    );
  const frames = (page: Page) => page.run<number>('return window.__frames;');
  /** Waits for two seconds in which the scene draws no frame; the count then starts again. */
  const quiet = (page: Page) =>
    waitFor(
      'two seconds without a frame',
      async () => {
        await countFrames(page);
        await pause(2_000);
        const drawn = await frames(page);
        await countFrames(page);
        return drawn === 0 ? true : undefined;
      },
      40_000,
    );
  const allIdle = (page: Page) =>
    waitFor(
      'every printer idle',
      async () =>
        (await page.run<string>('return [...document.querySelectorAll(".workshop-tag")].map((t) => t.dataset.state).join(" ");')) === 'idle idle idle' ? true : undefined,
      30_000,
    );
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

  test('without WebGL the list shows with its note and no view switch', async () => {
    await session(
      { 'kelvora:local-printers': stored },
      async (page) => {
        await page.shows('Цех не запускается: на этом компьютере нет WebGL2');
        assert.equal(await page.run('return document.querySelector("[data-testid=dashboard]")?.dataset.view;'), 'list');
        assert.equal(await page.run('return document.querySelector("[data-testid=view-toggle]");'), null);
        assert.equal(await page.run('return document.querySelector("[data-testid=workshop-home]");'), null);
        await page.screenshot('workshop-no-webgl');
      },
      false,
    );
  });

  test('a drag turns the view, a floor click probes it, a lost context falls back to the list', async () => {
    await session({ 'kelvora:local-printers': stored }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await page.shows('Устройства (3)');
      await settled(page);
      assert.match(await page.testId('workshop-probe'), /Цех · нажмите на пол: замер/);
      const before = await tagAt(page, 1);

      // A drag across the empty floor near the bottom turns the camera; no flight starts.
      await pointer(0, 300, { dx: 240, dy: 0 });
      await waitFor('the view to turn', async () => (Math.abs((await tagAt(page, 1)).x - before.x) > 40 ? true : undefined));
      assert.equal(await page.run('return document.querySelector("[data-testid=workshop-home]").dataset.focused;'), '');

      // A click on the floor reads the probe at that point.
      await pointer(0, 300);
      await waitFor('the probe reading', async () => {
        const text = await page.testId('workshop-probe');
        return /^Цех · X -?\d+\.\d Y -?\d+\.\d [+−]\d\.\d{3} мм$/.test(text) ? text : undefined;
      });
      assert.equal(await page.run('return document.querySelector("[data-testid=workshop-home]").dataset.focused;'), '');
      await page.screenshot('workshop-dragged');

      // A lost graphics context ends the scene: the list with the note, and the workshop on the next visit.
      await page.run('document.querySelector(args[0]).getContext("webgl2").getExtension("WEBGL_lose_context").loseContext(); return null;', CANVAS);
      await page.shows('Цех перестал рисоваться, поэтому показан список');
      assert.equal(await page.run('return document.querySelector("[data-testid=dashboard]")?.dataset.view;'), 'list');
      assert.equal(await page.run('return localStorage.getItem("kelvora.workshop.sceneStart");'), null);
      await page.screenshot('workshop-scene-context-lost');
      await page.run('location.hash = "#/settings"; return null;');
      await page.gone('Цех перестал рисоваться');
      await page.run('location.hash = "#/dashboard"; return null;');
      await page.testId('workshop-home', 30_000);
      await settled(page);
    });
  });

  test('a calm scene draws nothing while the pointer rests, and draws while flying', async () => {
    await session({ 'kelvora:local-printers': stored, 'kelvora.workshop.calm': 'calm' }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await page.shows('Устройства (3)');
      await allIdle(page);
      await settled(page);
      await quiet(page);

      await page.click(`[data-testid="workshop-tag-local:${uuid(2)}"]`);
      await waitFor('frames while flying', async () => ((await frames(page)) >= 3 ? true : undefined), 10_000);
      // Under the software GL a frame takes long enough that the camera and the dock's side shift
      // settle over several seconds; then drawing stops again.
      await quiet(page);
      await page.screenshot('workshop-calm-docked');
    });
  });
});
