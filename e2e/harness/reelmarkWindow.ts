// Driving the Reelmark tab in the real window: map popovers under the pointer,
// slot actions, the hand-made spool choice and tab switches without a reload.
import type { App } from './harness.ts';
import { pointAt, shortestLimitMs, waitFor } from './harness.ts';
import type { printerWindow } from './printerWindow.ts';

export function reelmarkWindow(app: App, page: ReturnType<typeof printerWindow>) {
  /** Rests the pointer on a map card until its popover is open. */
  async function popover(css: string): Promise<void> {
    // Away from the map first, so that an open popover closes and does not cover the card.
    if (await app.run<boolean>(`return !!document.querySelector('[data-testid="map-popover"]');`)) {
      await pointAt(app.client, '[data-testid="open-macros"]');
      await waitFor('popover closed', async () => ((await app.run<boolean>(`return !document.querySelector('[data-testid="map-popover"]');`)) ? true : undefined));
    }
    await pointAt(app.client, css);
    await waitFor(`popover of ${css}`, () =>
      app.run<boolean>(
        `const node = document.querySelector(args[0])?.closest('[data-node]')?.dataset.node;
         return !!node && document.querySelector('[data-testid="map-popover"]')?.dataset.node === node || undefined;`,
        css,
      ),
    );
  }

  /** Walks the hand-made spool choice: material, no brand, white, 1 kg. */
  async function chooseByHand(material: string): Promise<void> {
    await app.run(
      `const deadline = Date.now() + ${shortestLimitMs};
       for (;;) {
         const button = [...document.querySelectorAll('[data-testid="material-choice"] button')].find((node) => node.textContent.startsWith(args[0] + 'печать'));
         if (button) return button.click();
         if (Date.now() > deadline) throw new Error('no material ' + args[0]);
         await new Promise((r) => setTimeout(r, 50));
       }`,
      material,
    );
    await page.clickText('[data-testid="brand-choice"] button', 'Без бренда');
    await page.clickText('[data-testid="palette"] button', 'Белый');
    await page.click('[data-testid="picker-next"]');
    await page.clickText('[data-testid="weight-presets"] button', '1000 г');
  }

  // The action button of the open popover, when that popover belongs to the slot's card.
  const buttonScript = `const node = document.querySelector('[data-testid="slot-card-' + args[0] + '"]')?.closest('[data-node]')?.dataset.node;
     const button = document.querySelector('[data-testid="map-popover"][data-node="' + node + '"] [data-testid="slot-' + args[1] + '"]');`;
  const popoverEnabled = (letter: string, action: string) => app.run<boolean>(`${buttonScript} return button?.disabled === false;`, letter, action);

  /** Presses a slot's action in its popover once it is enabled (the pointer stays on the card). */
  async function slotAction(letter: string, action: 'load' | 'unload' | 'place'): Promise<void> {
    const card = `[data-testid="slot-card-${letter}"]`;
    await popover(card);
    // A toast or a redrawn map can move the card from under the pointer and close its popover: rest on it again.
    await waitFor(`${action} enabled`, async () => {
      if (!(await app.run<boolean>(`${buttonScript} return !!button;`, letter, action))) await popover(card);
      return (await popoverEnabled(letter, action)) ? true : undefined;
    });
    await app.run(`${buttonScript} button.click();`, letter, action);
  }

  /** The open run dialog's stage, and waiting for one. */
  const stage = () => app.run<string | null>(`return document.querySelector('[data-testid="run-stage"]')?.dataset.stage ?? null;`);
  async function atStage(wanted: string, timeoutMs = 20_000): Promise<void> {
    let seen: string | null = null;
    await waitFor(
      `stage ${wanted}`,
      async () => ((seen = await stage()) === wanted ? true : undefined),
      timeoutMs,
      async () => {
        const dialog = await app.run<string>(`return document.querySelector('[data-testid="run-stage"]')?.closest('[role=dialog]')?.innerText ?? '';`).catch(() => '');
        return `the run is at ${seen ?? 'no stage'}: ${dialog.slice(0, 800)}`;
      },
    );
  }

  /** The source of the layout the tab shows ("machine", "profile", "default"), or null before it has one. */
  const layoutSource = () => app.run<string | null>(`return document.querySelector('[data-testid="topology-badge"]')?.dataset.source ?? null;`);

  /** Opens the Reelmark tab of a printer and waits until it lays out the slots from `source`. */
  async function openReelmark(
    printers: unknown[],
    path: string,
    { source = 'machine', storage = {}, keep = false }: { source?: string; storage?: Record<string, string>; keep?: boolean } = {},
  ): Promise<void> {
    await page.boot(printers, path, storage, { keep });
    await page.shown('reelmark-tab');
    await waitFor(`${source} layout`, async () => ((await layoutSource()) === source ? true : undefined), 15_000);
  }

  return { popover, chooseByHand, popoverEnabled, slotAction, stage, atStage, layoutSource, openReelmark };
}
