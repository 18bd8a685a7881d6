// The printer page's shared polls start with their first user: a component
// that re-renders must stay one user, or every render would poll the printer.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const client = vi.hoisted(() => ({
  url: 'http://10.0.0.21:7200',
  fetch: vi.fn(async (path: string) => new Response(JSON.stringify(path.includes('toolheads') ? { tools: [{ key: 't0', diameter_mm: 0.4, material: 'brass' }] } : { slots: [] }))),
}));
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client }) }));

import { COMPANION_SPOOLS_POLL_MS, useCompanionSpools } from '../filament/companionSpools';
import { POLL_MS } from './toolheads';
import { useToolheads } from './NozzleSettingsDialog';

function Toolheads({ tick }: { tick: number }) {
  const tools = useToolheads();
  return <output data-tick={tick}>{tools?.length ?? '-'}</output>;
}

function CompanionSpools({ tick }: { tick: number }) {
  const { slots } = useCompanionSpools(client);
  return <output data-tick={tick}>{slots?.length ?? '-'}</output>;
}

const polls = (path: string) => client.fetch.mock.calls.filter(([called]) => called === path).length;

beforeEach(() => {
  vi.useFakeTimers();
  client.fetch.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe.each([
  ['toolheads', Toolheads, '/quorvane/toolheads', POLL_MS],
  ['companion spools', CompanionSpools, '/quorvane/spools', COMPANION_SPOOLS_POLL_MS],
])('the %s poll', (_name, Probe, path, intervalMs) => {
  it('polls once for 100 renders, then at its own pace, and stops with its user', async () => {
    const { rerender, unmount } = render(<Probe tick={0} />);
    for (let tick = 1; tick <= 100; tick += 1) rerender(<Probe tick={tick} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(polls(path)).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(intervalMs);
    });
    expect(polls(path)).toBe(2);
    unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3 * intervalMs);
    });
    expect(polls(path)).toBe(2);
  });
});
