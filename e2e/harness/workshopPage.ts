// Helpers of the workshop's window tests: a fleet of fake printers in mixed
// states, a printer's tag, the camera coming to rest, keys on the page and the
// items of the open ring.
import { FakePrinter } from '../../testing/peers/moonraker/printer.ts';
import type { Page } from './fleetPage.ts';
import { waitFor } from './harness.ts';

/**
 * Four printers at `<block>.2` to `.5`: one printing bracket.gcode at 60 %, one
 * idle, one paused in lid.gcode at 20 % and one whose MCU is lost.
 */
export function mixedFleet(block: string) {
  const at = (n: number) => new FakePrinter({ host: `${block}.${n}`, mode: 'open' });
  const printing = at(2);
  const idle = at(3);
  const paused = at(4);
  const broken = at(5);
  printing.moonraker.klipper.set('print_stats', { state: 'printing', filename: 'bracket.gcode', print_duration: 1800 });
  printing.moonraker.klipper.set('display_status', { progress: 0.6, message: null });
  paused.moonraker.klipper.set('print_stats', { state: 'paused', filename: 'lid.gcode', print_duration: 600 });
  paused.moonraker.klipper.set('display_status', { progress: 0.2, message: null });
  broken.moonraker.klipper.shutdown('Lost communication with MCU');
  return { printing, idle, paused, broken, fakes: [printing, idle, paused, broken] };
}

/** The state word of the printer's tag, or null while it has none. */
export const tagState = (page: Page, printerId: string) =>
  page.run<string | null>('return document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`)?.dataset.state ?? null;', printerId);

/** Waits until no camera flight moves the scene. */
export const settled = (page: Page) =>
  waitFor(
    'the camera to arrive',
    async () => ((await page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset.flying ?? null;')) === 'false' ? true : undefined),
    30_000,
  );

/** A key pressed on the page itself. */
export const pressKey = (page: Page, name: string) => page.run('document.body.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true })); return null;', name);

/** The action ids of the open ring's bubbles; a held (disabled) one is marked "(held)". */
export const ringItems = (page: Page) =>
  page.run<string[]>('return [...document.querySelectorAll("[data-testid=ring-menu] [role=menuitem]")].map((n) => n.dataset.testid.slice(5) + (n.disabled ? "(held)" : ""));');

/**
 * A danger item's two presses, 400 ms apart, from the page itself so the
 * second lands inside the armed window however slow the driver is; answers
 * the item's text between them.
 */
export const confirmPress = async (page: Page, testId: string) => {
  await page.testId(testId);
  return page.run<string>(
    `const item = () => document.querySelector('[data-testid="' + args[0] + '"]');
     item().click();
     const armed = item().innerText.trim();
     await new Promise((resolve) => setTimeout(resolve, 400));
     item().click();
     return armed;`,
    testId,
  );
};

/** Waits until the dock takes presses: it ignores them for a moment after its tiles or buttons move, and tells until when. */
export const dockTakesPresses = (page: Pick<Page, 'run'>) =>
  waitFor('the dock to take presses', async () =>
    (await page.run<boolean>('const dock = document.querySelector("[data-testid=printer-dock]"); return !!dock && performance.now() >= Number(dock.dataset.guardedUntil ?? 0);'))
      ? true
      : undefined,
  );
