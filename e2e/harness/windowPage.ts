// Helpers over one running window: body text, waiting for texts, typing as a
// user would, pressing buttons by their text, and screenshots into e2e/artifacts/.
import { screenshot, startApp, type App, type StartOptions } from './harness.ts';
import { gone, pageText, press, shows, typeInto } from './screen.ts';

export function pageOf(app: App) {
  return {
    bodyText: () => pageText(app),
    shows: (text: string, timeoutMs?: number) => shows(app, text, timeoutMs),
    gone: (text: string) => gone(app, text),
    type: (css: string, text: string) => typeInto(app, css, text),
    // Presses the enabled button whose text is exactly `text`, once there is one.
    press: (text: string) => press(app, text),
    pressAt: (css: string) => app.click(css),
    hash: () => app.run<string>('return location.hash;'),
    screenshot: (name: string) => screenshot(app, name, 400),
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
