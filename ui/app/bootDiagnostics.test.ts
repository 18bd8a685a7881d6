// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import page from '../index.html?raw';

const inlineScripts = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

function boot(search: string) {
  window.history.replaceState(null, '', `/index.html${search}`);
  document.body.innerHTML = '<div id="root"></div><div id="diag" style="display:none"></div>';
  new Function(inlineScripts[0])();
}

describe('boot diagnostics', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('is the one inline script of the page', () => {
    expect(inlineScripts).toHaveLength(1);
  });

  it('stays on the console while off', () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    boot('');
    expect(window.__diag).toEqual([]);
    expect(debug).toHaveBeenCalledWith(expect.stringMatching(/^\[boot\] \d\d:\d\d:\d\d\.\d{3} HTML loaded, starting JS\.\.\.$/));
    expect(document.getElementById('diag')!.style.display).toBe('none');
  });

  it('turns on for any query holding diag=1 and keeps the newest 200 lines', () => {
    boot('?xdiag=1');
    for (let i = 2; i <= 201; i += 1) window.__log!(`line ${i}`);
    expect(window.__diag).toHaveLength(200);
    expect(window.__diag![0]).toMatch(/ line 2$/);
    const overlay = document.getElementById('diag')!;
    expect(overlay.style.display).toBe('block');
    expect(overlay.textContent).toBe(window.__diag!.join('\n'));
    expect(localStorage.getItem('__kelvora_diag_full')).toBe(window.__diag!.join('\n'));
  });

  it('turns on from the stored switch and records uncaught errors', () => {
    localStorage.setItem('__kelvora_diag_enabled', '1');
    boot('');
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'app.js', lineno: 7 }));
    expect(window.__diag!.at(-1)).toMatch(/ ERROR: boom at app\.js:7$/);
  });
});
