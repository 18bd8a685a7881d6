// Helpers over one running window: body text, waiting for texts, typing as a
// user would, pressing buttons by their text, and screenshots into artifacts/.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, waitFor, type App, type StartOptions } from './harness.ts';
import { press as pressIn } from './screen.ts';

export const artifacts = join(import.meta.dirname, 'artifacts');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export function pageOf(app: App) {
  const bodyText = () => app.run<string>('return document.body.textContent;');
  const element = async (css: string) => {
    const found = (await app.client.findElement('css selector', css)) as Record<string, string>;
    return found[ELEMENT];
  };
  return {
    bodyText,
    async shows(text: string, timeoutMs = 15_000) {
      await waitFor(`"${text}" on screen`, async () => ((await bodyText()).includes(text) ? true : undefined), timeoutMs);
    },
    async gone(text: string) {
      await waitFor(`"${text}" gone`, async () => (!(await bodyText()).includes(text) ? true : undefined));
    },
    async type(css: string, text: string) {
      // Wait for the field (a page may still be coming in), empty it as a user
      // would (React sees the input event), then type.
      await waitFor(`${css} on screen`, async () => ((await app.run<boolean>('return !!document.querySelector(arguments[0]);', css)) ? true : undefined), 15_000);
      await app.run(
        `const input = document.querySelector(arguments[0]);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return null;`,
        css,
      );
      await app.client.elementSendKeys(await element(css), text);
    },
    // Presses the enabled button whose text is exactly `text`, once there is one.
    press: (text: string) => pressIn(app, text),
    pressAt: (css: string) => app.click(css),
    hash: () => app.run<string>('return location.hash;'),
    async screenshot(name: string) {
      // Let animations settle and the window paint before the picture.
      await new Promise((r) => setTimeout(r, 400));
      await app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;');
      writeFileSync(join(artifacts, `${name}.png`), Buffer.from(await app.client.takeScreenshot(), 'base64'));
    },
  };
}

// Runs `body` against a window of its own and closes it, also on failure (then
// printing the page's text). One window at a time: a second one would hand
// over to the first (single instance).
export async function withApp(options: StartOptions, body: (app: App) => Promise<void>): Promise<void> {
  const app = await startApp(options);
  try {
    await body(app);
  } catch (error) {
    console.log('BODY:', await app.run('return location.hash + "\\n" + document.body.innerText;').catch(() => ''));
    console.log('OUTPUT:', app.output().slice(-3000));
    throw error;
  } finally {
    await app.close();
  }
}
