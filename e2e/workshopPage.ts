// Helpers of the workshop's window tests: a printer's tag, the camera coming
// to rest, keys on the page and the items of the open ring.
import type { Page } from './fleetPage.ts';
import { waitFor } from './harness.ts';

/** The state word of the printer's tag, or null while it has none. */
export const tagState = (page: Page, printerId: string) =>
  page.run<string | null>('return document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`)?.dataset.state ?? null;', printerId);

/** Waits until no camera flight moves the scene. */
export const settled = (page: Page) =>
  waitFor('the camera to arrive', async () => ((await page.run<string | null>('return document.querySelector("[data-testid=workshop-home]")?.dataset.flying ?? null;')) === 'false' ? true : undefined), 30_000);

/** A key pressed on the page itself. */
export const pressKey = (page: Page, name: string) =>
  page.run('document.body.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true })); return null;', name);

/** The action ids of the open ring's bubbles; a held (disabled) one is marked "(held)". */
export const ringItems = (page: Page) =>
  page.run<string[]>('return [...document.querySelectorAll("[data-testid=ring-menu] [role=menuitem]")].map((n) => n.dataset.testid.slice(5) + (n.disabled ? "(held)" : ""));');
