import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: null }) }));
vi.mock('../../production/useCameraFrames', () => ({ useCameraFrames: () => ({}) }));
vi.mock('./useDockReads', () => ({
  useRecentJobs: () => null,
  useConsoleTail: () => null,
  useFileMaterial: () => null,
  useMaterialPresets: () => [],
  useThumbnail: () => undefined,
}));

import { i18n, initI18n } from '../../services/i18n';
import { dockTexts } from './texts';
import type { LocalPrinter } from '../../services/printers/printerRecord';
import { journal } from '../actionStores';
import { PrinterDock } from '../PrinterDock';
import type { PrinterView } from '../viewModel';

beforeAll(async () => {
  initI18n([dockTexts]);
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

const record: LocalPrinter = { source: 'local', id: 'local:1', name: 'Vera', host: '127.0.54.9', port: 7125, addedAt: '' };
const view = (state: PrinterView['state']) =>
  ({ id: 'local:1', name: 'Vera', state, reasonKey: null, progress: 0.5, live: { status: state, printDuration: 1200 } }) as unknown as PrinterView;

function dock(state: PrinterView['state']) {
  const run = vi.fn();
  const props = {
    record,
    facts: { isFault: false },
    overview: null,
    wantsOverview: false,
    vpnConnected: true,
    token: null,
    busy: false,
    recentlyCommanded: false,
    seen: null,
    run,
    send: vi.fn(async () => {}),
  };
  const ui = (s: PrinterView['state']) => (
    <MemoryRouter>
      <PrinterDock view={view(s)} {...props} />
    </MemoryRouter>
  );
  const rendered = render(ui(state));
  return { run, rerender: (s: PrinterView['state']) => rendered.rerender(ui(s)) };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('printer dock click guard', () => {
  it('ignores presses just after opening and just after the buttons rearranged', async () => {
    vi.useFakeTimers({ toFake: ['performance', 'setTimeout', 'setInterval', 'Date'] });
    const { run, rerender } = dock('printing');
    fireEvent.click(screen.getByTestId('dock-action-pause'));
    expect(run).not.toHaveBeenCalled();
    await wait(450);
    fireEvent.click(screen.getByTestId('dock-action-pause'));
    expect(run).toHaveBeenCalledWith('pause', expect.objectContaining({ id: 'local:1' }));

    rerender('paused');
    await wait(500);
    fireEvent.click(screen.getByTestId('dock-action-resume'));
    expect(run).toHaveBeenCalledTimes(1);
    await wait(250);
    fireEvent.click(screen.getByTestId('dock-action-resume'));
    expect(run).toHaveBeenLastCalledWith('resume', expect.objectContaining({ id: 'local:1' }));
  });

  it('keeps the previous printer until the next one settles, 3 s at most', async () => {
    vi.useFakeTimers({ toFake: ['performance', 'setTimeout', 'setInterval', 'Date'] });
    const props = {
      record,
      overview: null,
      wantsOverview: false,
      vpnConnected: true,
      token: null,
      busy: false,
      recentlyCommanded: false,
      seen: null,
      run: vi.fn(),
      send: vi.fn(async () => {}),
    };
    const other = { ...view('idle'), id: 'local:2', name: 'Otto' } as PrinterView;
    const ui = (v: PrinterView, facts: { isFault: boolean } | null) => (
      <MemoryRouter>
        <PrinterDock view={v} facts={facts} {...props} />
      </MemoryRouter>
    );
    const { rerender } = render(ui(view('printing'), { isFault: false }));
    rerender(ui(other, null));
    expect(screen.getByTestId('dock-name').textContent).toBe('Vera');
    rerender(ui(other, { isFault: false }));
    expect(screen.getByTestId('dock-name').textContent).toBe('Otto');
    rerender(ui(view('printing'), null));
    expect(screen.getByTestId('dock-name').textContent).toBe('Otto');
    await wait(3_100);
    expect(screen.getByTestId('dock-name').textContent).toBe('Vera');
  });

  it("starts each printer's tiles afresh", async () => {
    const props = {
      record,
      overview: null,
      wantsOverview: false,
      vpnConnected: true,
      token: null,
      busy: false,
      recentlyCommanded: false,
      seen: null,
      run: vi.fn(),
      send: vi.fn(async () => {}),
    };
    const facts = { isFault: false, nozzle: { now: 200, target: 0 } };
    const other = { ...view('idle'), id: 'local:2', name: 'Otto' } as PrinterView;
    const ui = (v: PrinterView) => (
      <MemoryRouter>
        <PrinterDock view={v} facts={facts} {...props} />
      </MemoryRouter>
    );
    vi.useFakeTimers({ toFake: ['performance', 'setTimeout', 'setInterval', 'Date'] });
    const { rerender } = render(ui({ ...view('idle') } as PrinterView));
    await wait(450);
    fireEvent.click(screen.getByTestId('heater-extruder'));
    fireEvent.click(screen.getByTestId('dial-number-extruder'));
    fireEvent.change(screen.getByTestId('dial-input-extruder'), { target: { value: '240' } });
    fireEvent.keyDown(screen.getByTestId('dial-input-extruder'), { key: 'Enter' });
    expect(screen.getByTestId('dial-under').textContent).toBe('→ 240');
    rerender(ui(other));
    expect(screen.getByTestId('dock-name').textContent).toBe('Otto');
    expect(screen.queryByTestId('dial-extruder')).toBeNull();
    expect(screen.getByTestId('heater-extruder').textContent).not.toContain('240');
  });

  it('slides the last dock out when the focus leaves, then removes it', async () => {
    vi.useFakeTimers({ toFake: ['performance', 'setTimeout', 'setInterval', 'Date'] });
    const props = {
      record,
      facts: { isFault: false },
      overview: null,
      wantsOverview: false,
      vpnConnected: true,
      token: null,
      busy: false,
      recentlyCommanded: false,
      seen: null,
      run: vi.fn(),
      send: vi.fn(async () => {}),
    };
    const ui = (v: PrinterView | null) => (
      <MemoryRouter>
        <PrinterDock view={v} {...props} />
      </MemoryRouter>
    );
    const { rerender } = render(ui(view('printing')));
    rerender(ui(null));
    const closing = screen.getByTestId('printer-dock-closing');
    expect(closing.getAttribute('inert')).toBe('');
    expect(screen.getByTestId('dock-name').textContent).toBe('Vera');
    await wait(400);
    expect(screen.queryByTestId('printer-dock-closing')).toBeNull();
  });

  it('shows the newest journal line and opens the whole journal', async () => {
    vi.useFakeTimers({ toFake: ['performance', 'setTimeout', 'setInterval', 'Date'] });
    const first = journal.start('local:1', 'G28');
    journal.end(first, 'done');
    journal.start('local:1', 'M220 S150');
    dock('printing');
    expect(screen.getByTestId('dock-commands').textContent).toContain('M220 S150');
    await wait(450);
    fireEvent.click(screen.getByTestId('dock-log-toggle'));
    expect([...screen.getByTestId('dock-log').querySelectorAll('li')].map((li) => li.querySelector('b')!.textContent)).toEqual(['M220 S150', 'G28']);
  });

  it.each([
    ['printing', 'camera heat z motion'],
    ['idle', 'heat prep'],
    ['muted', 'chain'],
  ] as const)('shows the %s tiles', (state, tiles) => {
    dock(state);
    expect([...document.querySelectorAll('section')].map((s) => s.dataset.testid!.slice(10)).join(' ')).toBe(tiles);
  });
});
