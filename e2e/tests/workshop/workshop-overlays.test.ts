// The workshop's overlays in the real window: tags over printers in mixed
// states (read back from the screenshots' pixels), the ring that darkens the
// scene with its camera peek and search, the command peek after a pause, the
// previous/next arrows, and the dock panel's colour. Fake printers on
// 127.0.55.x; screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { STATE_ID } from '../../../ui/workshop/scene/field.ts';
import { STATE_TINTS } from '../../../ui/workshop/scene/palette.ts';
import type { Page } from '../../harness/fleetPage.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { screenshot, waitFor } from '../../harness/harness.ts';
import { tintedPixels } from '../../harness/pixels.ts';
import { mixedFleet, pressKey, settled } from '../../harness/workshopPage.ts';

const uuid = (n: number) => `00000000-0000-4000-8000-0000000055${String(n).padStart(2, '0')}`;
const id = (n: number) => `local:${uuid(n)}`;
const local = (n: number, host: string, name: string) => ({
  source: 'local',
  id: id(n),
  name,
  host,
  port: null,
  addedAt: `2026-02-0${n}T10:00:00.000Z`,
  catalogModelKey: null,
});

type Rgb = [number, number, number];
interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const rgbAt = (png: PNG, x: number, y: number): Rgb => {
  const i = (Math.round(y) * png.width + Math.round(x)) * 4;
  return [png.data[i]!, png.data[i + 1]!, png.data[i + 2]!];
};

/** Hue in degrees and saturation 0..1 of a colour. */
function hueOf([r, g, b]: Rgb): { hue: number; saturation: number; light: number } {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const saturation = max === 0 ? 0 : (max - min) / max;
  let hue = 0;
  if (max !== min) {
    if (max === r) hue = ((g - b) / (max - min)) * 60;
    else if (max === g) hue = (2 + (b - r) / (max - min)) * 60;
    else hue = (4 + (r - g) / (max - min)) * 60;
  }
  return { hue: (hue + 360) % 360, saturation, light: max };
}

describe('workshop overlays', () => {
  const { printing, fakes } = mixedFleet('127.0.55');

  const suite = signedInSuite('overlays', fakes);

  const rectOf = (page: Page, css: string) =>
    page.run<Rect | null>(
      'const r = document.querySelector(args[0])?.getBoundingClientRect(); return r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;',
      css,
    );
  const key = pressKey;
  const docked = (page: Page, n: number) =>
    waitFor(`the dock of printer ${n}`, async () =>
      (await page.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === id(n) ? true : undefined,
    );
  const shot = async (name: string) => PNG.sync.read(await screenshot(suite.app, name, 600));
  /** Every visible tag keeps clear of the header's controls. */
  async function tagsClearOfHeader(page: Page) {
    const boxes = await page.run<{ tag: string; hit: string | null }[]>(
      `const controls = [...document.querySelectorAll(
        '[data-testid=rest-button], [data-testid=workshop-home] header [role=radiogroup], [data-testid=workshop-home] header [role=tablist]',
      )].map((n) => n.getBoundingClientRect());
       return [...document.querySelectorAll('.workshop-tag')].filter((t) => t.style.visibility !== 'hidden' && Number(t.style.opacity || 1) > 0.01).map((t) => {
         const r = t.getBoundingClientRect();
         const hit = controls.find((c) => r.left < c.right && c.left < r.right && r.top < c.bottom && c.top < r.bottom);
         return { tag: t.dataset.testid, hit: hit ? JSON.stringify(hit) : null };
       });`,
    );
    for (const box of boxes) assert.equal(box.hit, null, `${box.tag} covers a header control`);
  }

  test('tags, ring, peeks, arrows and dock in the window', async () => {
    const stored = [
      local(1, '127.0.55.2', 'Voron Printing'),
      local(2, '127.0.55.3', 'Idle Box'),
      local(3, '127.0.55.4', 'Paused Prusa'),
      local(4, '127.0.55.5', 'Broken MCU'),
      local(5, '127.0.55.6', 'Silent One'),
    ];
    await suite.session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await waitFor(
        'live states on the tags',
        async () => {
          const states = await page.run<string[]>(
            'return [1, 2, 3, 4, 5].map((n) => document.querySelector(`[data-testid="workshop-tag-local:00000000-0000-4000-8000-00000000550${n}"]`)?.dataset.state ?? "");',
          );
          return states.join(' ') === 'printing idle paused error muted' ? true : undefined;
        },
        40_000,
      );
      await settled(page);
      const overview = await shot('workshop-overlays-overview');
      // Under each tag the scene shows its printer in pixels of its state's tint (grey when muted).
      for (const [n, state] of [
        [1, 'printing'],
        [2, 'idle'],
        [3, 'paused'],
        [4, 'error'],
        [5, 'muted'],
      ] as const) {
        const tag = (await rectOf(page, `[data-testid="workshop-tag-${id(n)}"]`))!;
        assert.ok(tintedPixels(overview, (tag.left + tag.right) / 2, tag.bottom, STATE_TINTS[STATE_ID[state]]!) >= 40, `${state} printer tinted under its tag`);
      }
      await tagsClearOfHeader(page);

      // Close up on the printing printer: the dock panel is #0F0C1C, and tags still keep off the header.
      await page.click(`[data-testid="workshop-tag-${id(1)}"]`);
      await docked(page, 1);
      await settled(page);
      const closeUp = await shot('workshop-overlays-dock');
      const dock = (await rectOf(page, '[data-testid=printer-dock]'))!;
      const strip: string[] = [];
      for (let y = dock.top + 30; y < dock.bottom - 30; y += 4) strip.push(rgbAt(closeUp, dock.left + 7, y).join(','));
      const tally = new Map<string, number>();
      for (const c of strip) tally.set(c, (tally.get(c) ?? 0) + 1);
      const common = [...tally]
        .sort((a, b) => b[1] - a[1])[0]![0]
        .split(',')
        .map(Number);
      assert.ok(
        common.every((v, i) => Math.abs(v - [0x0f, 0x0c, 0x1c][i]!) <= 2),
        `dock colour ${common}`,
      );
      await tagsClearOfHeader(page);

      // Enter opens the ring: the scene darkens, the bubbles stand where the page put them, the camera peeks.
      const home = (await rectOf(page, '[data-testid=workshop-home]'))!;
      const sceneBand = (png: PNG) => {
        let sum = 0;
        let count = 0;
        // A patch of bare scene under the header, clear of the ring, its peek and the panels.
        for (let y = home.top + 170; y < home.top + 230; y += 3) {
          for (let x = home.left + 40; x < home.left + 170; x += 3) {
            const [r, g, b] = rgbAt(png, x, y);
            sum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
            count += 1;
          }
        }
        return sum / count;
      };
      const before = sceneBand(closeUp);
      await key(page, 'Enter');
      await page.testId('ring-menu');
      await waitFor(
        'the camera snapshot in the peek',
        async () => ((await page.run<boolean>('return !!document.querySelector("[data-testid=camera-peek-image]")?.complete;')) ? true : undefined),
        20_000,
      );
      // 600 ms after the request the peek plays the camera live.
      await waitFor(
        'live video in the peek',
        async () =>
          (await page.run<boolean>('const n = document.querySelector("[data-testid=camera-peek-stage]"); return !!n && !n.classList.contains("opacity-0");')) ? true : undefined,
        20_000,
      );
      assert.match(await page.testId('camera-peek'), /В эфире/);
      const ring = await shot('workshop-camera-peek');
      const after = sceneBand(ring);
      assert.ok(after < before * 0.8, `scene ${before.toFixed(1)} → ${after.toFixed(1)} with the ring open`);
      const bubbles = await page.run<Rect[]>(
        `return [...document.querySelectorAll("[data-testid=ring-menu] [role=menuitem] > span:first-child")].map((n) => {
            const r = n.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          });`,
      );
      assert.equal(bubbles.length, 5);
      for (const b of bubbles) {
        const cx = (b.left + b.right) / 2;
        const cy = (b.top + b.bottom) / 2;
        // 60 px, or 1.14 times that for the focused one.
        assert.ok(b.right - b.left > 59 && b.right - b.left < 69, `bubble ${JSON.stringify(b)}`);
        const fill = rgbAt(ring, cx, cy + 21);
        assert.ok(
          fill.every((v, i) => Math.abs(v - [0x0f, 0x0c, 0x1c][i]!) <= 24),
          `bubble fill ${fill} at ${cx},${cy + 21}`,
        );
        let icon = 0;
        for (let y = cy - 11; y <= cy + 11; y++) for (let x = cx - 11; x <= cx + 11; x++) if (hueOf(rgbAt(ring, x, y)).light > 150) icon += 1;
        assert.ok(icon > 8, `no icon drawn at ${cx},${cy}`);
      }
      const peek = (await rectOf(page, '[data-testid=camera-peek-image]'))!;
      const frame = hueOf(rgbAt(ring, (peek.left + peek.right) / 2, (peek.top + peek.bottom) / 2));
      assert.ok(frame.saturation < 0.12 && frame.light > 40, `peek shows the grey camera frame: ${JSON.stringify(frame)}`);

      // Typing searches the ring's actions.
      for (const letter of 'стоп') await key(page, letter);
      await waitFor('the search results', async () =>
        (await page.run<string[]>('return [...document.querySelectorAll("[data-testid=ring-menu] [role=menuitem]")].map((n) => n.dataset.testid);')).join(' ') ===
        'ring-pause ring-cancel'
          ? true
          : undefined,
      );
      await shot('workshop-ring-search');

      // Pausing from the ring closes it and leaves the command peek at the camera's place until the command is long done.
      await page.click('[data-testid=ring-pause]');
      await waitFor('the print paused', () => (printing.moonraker.klipper.objects.print_stats?.state === 'paused' ? true : undefined), 15_000);
      await waitFor(
        'the command peek',
        async () => ((await page.run<boolean>('return !!document.querySelector("[data-testid=command-peek-image]")?.complete;')) ? true : undefined),
        15_000,
      );
      await waitFor('the ring closed', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=ring-menu]");')) ? true : undefined), 2_000);
      await waitFor(
        'the journal line in the command peek',
        async () =>
          (await page.run<string | null>('return document.querySelector("[data-testid=command-peek] [data-testid=command-line]")?.dataset.phase ?? null;')) === 'done'
            ? true
            : undefined,
        15_000,
      );
      await shot('workshop-command-peek');
      await waitFor('the command peek gone', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=command-peek]");')) ? true : undefined), 30_000);

      // Moving the pointer over the scene shows the arrows; "next" flies to the next printer of the tour.
      const canvas = (await rectOf(page, '[data-testid=workshop-canvas]'))!;
      await suite.app.client.performActions([
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', duration: 0, x: Math.round(canvas.left + 40), y: Math.round(canvas.top + 240) },
            { type: 'pointerMove', duration: 200, x: Math.round(canvas.left + 60), y: Math.round(canvas.top + 260) },
          ],
        },
      ]);
      await waitFor('the arrows', async () =>
        (await page.run<boolean>('const n = document.querySelector("[data-testid=workshop-arrow-next]"); return !!n && !n.classList.contains("workshop-arrow-hidden");'))
          ? true
          : undefined,
      );
      assert.equal(await page.run('return document.querySelector("[data-testid=workshop-arrow-prev]");'), null);
      assert.equal(await page.run('return document.querySelector("[data-testid=workshop-arrow-next]").getAttribute("aria-label");'), 'Следующий принтер: Idle Box');
      await shot('workshop-arrows');
      await page.click('[data-testid=workshop-arrow-next]');
      await docked(page, 2);
      await waitFor(
        'the arrows fade',
        async () =>
          (await page.run<boolean>('return document.querySelector("[data-testid=workshop-arrow-next]").classList.contains("workshop-arrow-hidden");')) ? true : undefined,
        10_000,
      );

      // Resting the pointer on a printer opens its ring; leaving it closes it again.
      await settled(page);
      const centreOf = (n: number) =>
        page.run<{ x: number; y: number }>(
          'const r = document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`).getBoundingClientRect(); return { x: Math.round((r.left + r.right) / 2), y: Math.round(r.bottom + 70) };',
          id(n),
        );
      const moveTo = (x: number, y: number, duration = 120) =>
        suite.app.client.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration, x, y }] }]);
      const idle = await centreOf(2);
      await moveTo(idle.x - 6, idle.y);
      await moveTo(idle.x, idle.y + 4);
      await waitFor(
        'the hover ring',
        async () => ((await page.run<string | null>('return document.querySelector("[data-testid=ring-menu]")?.dataset.printer ?? null;')) === id(2) ? true : undefined),
        10_000,
      );
      await shot('workshop-hover-menu');
      const canvasBox = (await rectOf(page, '[data-testid=workshop-canvas]'))!;
      await moveTo(Math.round(canvasBox.left + 30), Math.round(canvasBox.top + 30), 50);
      await waitFor('the hover ring closed', async () => ((await page.run<boolean>('return !document.querySelector("[data-testid=ring-menu]");')) ? true : undefined), 5_000);

      // Without room beside the dock, Enter focuses the dock instead of opening a ring.
      const size = await suite.app.client.getWindowRect();
      await suite.app.client.setWindowRect(null, null, 900, size.height);
      try {
        await settled(page);
        await key(page, 'Enter');
        await waitFor('the dock focused', async () => ((await page.run<boolean>('return !!document.activeElement?.closest("[data-testid=printer-dock]");')) ? true : undefined));
        assert.equal(await page.run('return document.querySelector("[data-testid=ring-menu]");'), null);
      } finally {
        await suite.app.client.setWindowRect(null, null, size.width, size.height);
      }
    });
  });

  test('twelve printers: mini tags that never cover the header controls at any stop', async () => {
    const stored = Array.from({ length: 12 }, (_, i) => local(i + 1 < 10 ? i + 1 : 9, `127.0.55.${30 + i}`, `Rack Unit ${i + 1}`)).map((p, i) => ({
      ...p,
      id: `local:00000000-0000-4000-8000-0000000056${String(i).padStart(2, '0')}`,
    }));
    await suite.session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await page.shows('Устройства (12)');
      await settled(page);
      await waitFor(
        'mini tags',
        async () =>
          (await page.run<string[]>('return [...document.querySelectorAll(".workshop-tag")].map((t) => t.dataset.density);')).every((d) => d === 'mini') ? true : undefined,
        10_000,
      );
      await shot('workshop-overlays-twelve');
      await tagsClearOfHeader(page);
      // The add button stands beside the last printer at the overview and goes while a printer is focused.
      const addShown = () => page.run<string>('return document.querySelector("[data-testid=workshop-add]").style.visibility;');
      assert.equal(await addShown(), 'visible');
      const seen = new Set<string>();
      for (let stop = 1; stop <= 12; stop++) {
        await key(page, 'ArrowRight');
        const at = await waitFor(`stop ${stop}`, async () => {
          const focused = await page.run<string>('return document.querySelector("[data-testid=workshop-home]").dataset.focused;');
          return focused && !seen.has(focused) ? focused : undefined;
        });
        seen.add(at);
        await settled(page);
        if (stop === 1) assert.equal(await addShown(), 'hidden');
        await tagsClearOfHeader(page);
      }
      await shot('workshop-overlays-twelve-last');
    });
  });
});
