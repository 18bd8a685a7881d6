// Helpers over one running window: body text, waiting for texts, typing as a
// user would, pressing buttons by their text, and screenshots into artifacts/.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, waitFor, type App, type StartOptions } from './harness.ts';
import { press as pressIn, typeInto } from './screen.ts';

export const artifacts = join(import.meta.dirname, 'artifacts');

export function pageOf(app: App) {
  const bodyText = () => app.run<string>('return document.body.textContent;');
  return {
    bodyText,
    async shows(text: string, timeoutMs = 15_000) {
      await waitFor(`"${text}" on screen`, async () => ((await bodyText()).includes(text) ? true : undefined), timeoutMs);
    },
    async gone(text: string) {
      await waitFor(`"${text}" gone`, async () => (!(await bodyText()).includes(text) ? true : undefined));
    },
    type: (css: string, text: string) => typeInto(app, css, text),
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
