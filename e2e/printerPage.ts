// Driving the printer page in the window: storing local printers and opening
// a route, waiting for test ids, typing, clicking and screenshots.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { App } from './harness.ts';

export const artifacts = join(import.meta.dirname, 'artifacts');

export const localPrinter = (host: string, name: string) => ({
  source: 'local',
  id: `local:0000000${host.split('.').pop()}-2b3d-4c5e-8f90-1a2b3c4d5e6f`,
  name,
  host,
  port: null,
  addedAt: '2026-01-01T10:00:00.000Z',
  catalogModelKey: null,
});

export function printerPage(app: App, printers: unknown[]) {
  // The first page may still be routing to the sign-in page when the address is set, so the
  // reload is repeated until it lands there. `keep` leaves the other stored keys in place.
  async function boot(path: string, { keep = false } = {}): Promise<void> {
    for (let attempt = 0; ; attempt += 1) {
      await app.client.executeScript(
        `if (!arguments[2]) localStorage.clear();
         localStorage.setItem('kelvora:local-printers', arguments[0]);
         history.replaceState(null, '', '#' + arguments[1]);`,
        [JSON.stringify(printers), path, keep],
      );
      await app.client.refresh();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const hash = await app.client.executeScript('return location.hash', []);
      if (hash === `#${path}` || attempt === 3) return;
    }
  }

  /** Waits until the test id is in the page and answers its text. */
  function shown(testId: string, timeoutMs = 20_000): Promise<string> {
    return app.run<string>(
      `const deadline = Date.now() + ${timeoutMs};
       for (;;) {
         const node = document.querySelector('[data-testid="' + args[0] + '"]');
         if (node) {
           await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
           return node.innerText;
         }
         if (Date.now() > deadline) throw new Error(args[0] + ' not shown: ' + document.body.innerText);
         await new Promise((r) => setTimeout(r, 50));
       }`,
      testId,
    );
  }

  const text = (testId: string) => app.run<string>(`return document.querySelector('[data-testid="' + args[0] + '"]')?.innerText ?? '';`, testId);

  async function element(css: string): Promise<string> {
    const found = (await app.client.findElement('css selector', css)) as Record<string, string>;
    return Object.values(found)[0]!;
  }

  async function type(css: string, value: string): Promise<void> {
    // Replace the value as typing would, so that the page's input handlers see it.
    await app.run(
      `const input = document.querySelector(args[0]);
       const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, args[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      css,
      value,
    );
  }

  async function click(css: string): Promise<void> {
    await app.client.elementClick(await element(css));
  }

  /** Clicks the element matching `css` whose text is `label`, waiting up to 5 s for it to appear. */
  const clickText = (css: string, label: string) =>
    app.run(
      `const deadline = Date.now() + 5000;
       for (;;) {
         const button = [...document.querySelectorAll(args[0])].find((node) => node.textContent.trim() === args[1]);
         if (button) return button.click();
         if (Date.now() > deadline) throw new Error('no ' + args[1]);
         await new Promise((r) => setTimeout(r, 50));
       }`,
      css,
      label,
    );

  async function screenshot(name: string): Promise<void> {
    // Let entry animations of the newest elements finish.
    await new Promise((resolve) => setTimeout(resolve, 600));
    writeFileSync(join(artifacts, `${name}.png`), Buffer.from(await app.client.takeScreenshot(), 'base64'));
  }

  return { boot, shown, text, element, type, click, clickText, screenshot };
}
