import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { RecentJob } from '../services/printers/printerCommands';

const history = { read: vi.fn<() => Promise<RecentJob[] | undefined>>() };
vi.mock('../services/printers/printerCommands', async (original) => ({
  ...(await original<typeof import('../services/printers/printerCommands')>()),
  readRecentJobs: () => history.read(),
}));
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: null }) }));

import type { LocalPrinter } from '../services/printers/printerRecord';
import { cancelledFiles } from './actionStores';
import { useActionSet, type ActionSetOptions } from './useActionSet';
import type { PrinterView } from './viewModel';

let seq = 0;
function printer(state: PrinterView['state']) {
  seq += 1;
  const record = { source: 'local', id: `local:set-${seq}`, name: 'Vera', host: '127.0.53.9', port: 7125, addedAt: '' } as LocalPrinter;
  const view = { id: record.id, name: 'Vera', state, reasonKey: null, live: {} } as unknown as PrinterView;
  return { record, view };
}
const ids = (items: { id: string; isHeld?: boolean }[]) => items.map((i) => (i.isHeld ? `${i.id}(held)` : i.id)).join(' ');
const options = (p: ReturnType<typeof printer>, over: Partial<ActionSetOptions> = {}): ActionSetOptions => ({
  view: p.view,
  record: p.record,
  overview: null,
  wantsOverview: false,
  isWanted: true,
  keepsPlaces: true,
  isFault: false,
  ...over,
});

describe('action set', () => {
  it("holds the ring's place for repeat while the file check runs, then offers the file", async () => {
    let answer!: (jobs: RecentJob[]) => void;
    history.read.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const p = printer('idle');
    const { result } = renderHook(() => useActionSet(options(p)));
    expect(ids(result.current.items)).toBe('repeat(held) newPrint open moveAxes more');
    await act(async () => answer([{ filename: 'hook.gcode', status: 'completed', endedAt: 1, exists: true }]));
    expect(ids(result.current.items)).toBe('repeat newPrint open moveAxes more');
  });

  it('keeps the held place when the last file is gone, and the dock keeps none', async () => {
    history.read.mockResolvedValue([{ filename: 'hook.gcode', status: 'completed', endedAt: 1, exists: false }]);
    const [a, b] = [printer('idle'), printer('idle')];
    const ring = renderHook(() => useActionSet(options(a))).result;
    const dock = renderHook(() => useActionSet(options(b, { keepsPlaces: false }))).result;
    await act(async () => undefined);
    expect(ids(ring.current.items)).toBe('repeat(held) newPrint open moveAxes more');
    expect(ids(dock.current.items)).toBe('newPrint open moveAxes more');
  });

  it('offers the remembered cancelled file to ring and dock alike, and locks all but open and cancel while busy', async () => {
    history.read.mockResolvedValue([]);
    const p = printer('idle');
    const { result } = renderHook(() => useActionSet(options(p, { busy: new Set([p.view.id]) })));
    act(() => cancelledFiles.remember(p.view.id, 'bracket.gcode'));
    expect(ids(result.current.items)).toBe('restartFile newPrint open moveAxes more');
    expect(result.current.restartFile).toBe('bracket.gcode');
    expect(result.current.items.filter((i) => !result.current.isLocked(i)).map((i) => i.id)).toEqual(['open']);
  });

  it('counts a Klipper fault as the error state', () => {
    const p = printer('idle');
    const { result } = renderHook(() => useActionSet(options(p, { isFault: true })));
    expect(ids(result.current.items)).toBe('whatHappened console restart more');
  });
});
