// The window's own frame under a real window manager (openbox on the Xvfb
// display): no system title bar, the page's window buttons, and the drag
// strip moving the window while other parts of the page do not.
import assert from 'node:assert/strict';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';

const xdotool = (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

function geometry(window: string): { x: number; y: number; height: number } {
  const shell = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', window)
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { x: Number(shell.X), y: Number(shell.Y), height: Number(shell.HEIGHT) };
}

// The application window, made the active one: presses reach a window only
// once the window manager has activated it.
async function activeWindow(): Promise<string> {
  const window = await waitFor('the window id', () => {
    try {
      return xdotool('search', '--name', '^Kelvora Hub$').split('\n')[0] || undefined;
    } catch {
      return undefined;
    }
  });
  xdotool('windowactivate', '--sync', window);
  await pause(300);
  return window;
}

// Presses at (x, y) of the screen, moves by (dx, dy) in steps and lets go:
// a drag that must leave the window where it is.
async function drag(x: number, y: number, dx: number, dy: number) {
  xdotool('mousemove', String(x), String(y));
  await pause(150);
  xdotool('mousedown', '1');
  await pause(400);
  for (let step = 1; step <= 5; step += 1) {
    xdotool('mousemove', String(x + (dx * step) / 5), String(y + (dy * step) / 5));
    await pause(60);
  }
  xdotool('mouseup', '1');
  await pause(400);
}

// Drags the window by (dx, dy) from (x, y) of the screen and answers where it
// ends. The page asks for the move only after the press reaches it, and the
// move starts from where the pointer is then, so the pointer stays within a
// pixel or two of the press until the window first follows it.
async function dragWindow(window: string, x: number, y: number, dx: number, dy: number) {
  const start = geometry(window);
  // Within the window manager's rounding, as the tests' own check allows.
  const near = (at: { x: number; y: number }, tx: number, ty: number) => Math.abs(at.x - tx) <= 8 && Math.abs(at.y - ty) <= 8;
  xdotool('mousemove', String(x), String(y));
  await pause(150);
  xdotool('mousedown', '1');
  let nudge = 0;
  await waitFor('the window to follow the pointer', async () => {
    nudge = 1 - nudge;
    xdotool('mousemove', String(x + 1 + nudge), String(y + 1));
    await pause(100);
    const at = geometry(window);
    return at.x !== start.x || at.y !== start.y ? true : undefined;
  });
  for (let step = 1; step <= 5; step += 1) xdotool('mousemove', String(x + (dx * step) / 5), String(y + (dy * step) / 5));
  const moved = await waitFor('the window at the pointer', async () => {
    const at = geometry(window);
    return near(at, start.x + dx, start.y + dy) ? at : undefined;
  }).catch(() => geometry(window));
  xdotool('mouseup', '1');
  await pause(400);
  return moved;
}

describe('the window frame', () => {
  let wm: ChildProcess;
  let app: App | undefined;

  before(async () => {
    await unlockKeyring();
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    await pause(500);
  });

  after(async () => {
    try {
      await app?.close();
    } finally {
      wm.kill('SIGTERM');
    }
  });

  test('the strip drags the window, the buttons maximise, minimise and close it', async () => {
    app = await startApp();
    const ready = async () => ((await app!.run<string>('return document.body.textContent;')).includes('Нет аккаунта?') ? true : undefined);
    await waitFor('the sign-in page', ready, 15_000);
    const window = await activeWindow();
    // Client-side decorations without a title row: the window is the page plus its thin
    // resize edges, where a title bar would add 30 px or more.
    const pageHeight = await app.run<number>('return window.innerHeight;');
    const start = geometry(window);
    assert.ok(start.height - pageHeight <= 12, `window ${start.height} px high around a page of ${pageHeight} px`);

    // The heading is no drag region: the window stays.
    const heading = await app.run<{ x: number; y: number }>(
      `const r = [...document.querySelectorAll('h1')].find((h) => h.textContent === 'Вход').getBoundingClientRect();
       return { x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2) };`,
    );
    // The strip's drag that follows is handled after it, so ending where the strip alone
    // moves the window from its first place proves the heading moved nothing.
    await drag(start.x + heading.x, start.y + heading.y, 120, 80);
    const moved = await dragWindow(window, start.x + 300, start.y + 12, 120, 80);
    assert.ok(
      Math.abs(moved.x - start.x - 120) <= 8 && Math.abs(moved.y - start.y - 80) <= 8,
      `the heading and the strip together moved the window to ${JSON.stringify(moved)} from ${JSON.stringify(start)}, not by the strip's 120, 80 alone`,
    );

    const query = (name: string) =>
      app!.run<boolean>(
        `const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:window|${name}'),
         { method: 'POST', body: JSON.stringify({ label: 'main' }), headers: { 'Content-Type': 'application/json' } });
       return await response.json();`,
      );
    const press = (key: string) => app!.run(`document.querySelector('[data-window-control=${key}]').click(); return null;`);
    await press('maximize');
    await waitFor('maximised', async () => ((await query('is_maximized')) ? true : undefined));
    await press('maximize');
    await waitFor('restored', async () => ((await query('is_maximized')) ? undefined : true));
    await press('minimize');
    await waitFor('minimised', async () => ((await query('is_minimized')) ? true : undefined));
    xdotool('windowactivate', window);

    await press('close').catch(() => null);
    await waitFor(
      'the application to end',
      async () => {
        try {
          xdotool('search', '--name', '^Kelvora Hub$');
          return undefined;
        } catch {
          return true; // no window of that name any more
        }
      },
      15_000,
    );
  });

  test("the sidebar's top spacer drags the window, its rows do not", async () => {
    await app?.close();
    app = await startApp();
    // A stored local printer opens the layout without a sign-in.
    const printer = { source: 'local', id: 'local:9f', name: 'Bench', host: '127.0.32.9', port: 7125, addedAt: '2026-12-01T10:00:00.000Z' };
    await app.reload(`localStorage.setItem('kelvora:local-printers', args[0]); location.hash = '#/';`, JSON.stringify([printer]));
    const rowAt = async () =>
      app!.run<{ x: number; y: number } | null>(
        `const row = document.querySelector('[data-sidebar-row="printer:local:9f"]');
         if (!row) return null;
         const r = row.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
    const row = await waitFor('the printer row', async () => (await rowAt()) ?? undefined, 15_000);
    const window = await activeWindow();
    const start = geometry(window);
    // As above: the spacer's drag after it shows whether the row's drag moved the window.
    await drag(start.x + row.x, start.y + row.y, 120, 80);
    const moved = await dragWindow(window, start.x + 100, start.y + 12, 120, 80);
    assert.ok(
      Math.abs(moved.x - start.x - 120) <= 8 && Math.abs(moved.y - start.y - 80) <= 8,
      `the row and the spacer together moved the window to ${JSON.stringify(moved)} from ${JSON.stringify(start)}, not by the spacer's 120, 80 alone`,
    );
    await app.close();
    app = undefined;
  });
});
