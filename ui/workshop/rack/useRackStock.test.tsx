import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Spool } from '../../services/production/inventoryApi';

const reads = vi.hoisted(() => ({ answers: [] as ((value: unknown) => void)[], calls: 0 }));
vi.mock('../../services/production/inventoryApi', () => ({
  listSpools: () => {
    reads.calls += 1;
    return new Promise((resolve) => reads.answers.push(resolve));
  },
}));

const { useRackStock } = await import('./useRackStock');
const { logger } = await import('../../framework/logger');

const spool = (code: string, remaining = 500): Spool =>
  ({
    code,
    number: 1,
    manufacturer: 'M',
    name: 'N',
    material: 'PLA',
    net_weight_g: 1000,
    spool_weight_g: null,
    remaining_g: remaining,
    depleted: false,
    state: 'in_stock',
    binding: null,
    location: null,
  }) as Spool;

/** Answers the read number `n` (from 1) and lets the hook take it. */
async function answer(n: number, value: unknown) {
  await act(async () => {
    reads.answers[n - 1]!(value);
    await Promise.resolve();
  });
}

describe('useRackStock', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    reads.answers = [];
    reads.calls = 0;
  });
  afterEach(() => vi.useRealTimers());

  it('reads at once and every minute, keeps an unchanged stock and takes only the latest answer', async () => {
    const { result, rerender } = renderHook(({ enabled }) => useRackStock('token', enabled), { initialProps: { enabled: true } });
    expect(reads.calls).toBe(1);
    await answer(1, [spool('A')]);
    const first = result.current;
    expect(first?.spools.map((s) => s.code)).toEqual(['A']);

    await act(async () => vi.advanceTimersByTime(60_000));
    expect(reads.calls).toBe(2);
    await answer(2, [spool('A')]);
    expect(result.current).toBe(first);

    // Two reads in flight: the later one answers first, the older answer is dropped.
    await act(async () => vi.advanceTimersByTime(60_000));
    rerender({ enabled: false });
    expect(result.current).toBeNull();
    rerender({ enabled: true });
    expect(reads.calls).toBe(4);
    await answer(4, [spool('B')]);
    await answer(3, [spool('C')]);
    expect(result.current?.spools.map((s) => s.code)).toEqual(['B']);
  });

  it.each([
    ['a forbidden read clears the rack', new Error('HTTP 403: forbidden'), null],
    ['another failure keeps it', new Error('HTTP 500: down'), ['A']],
  ])('%s', async (_name, error, codes) => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const { result } = renderHook(() => useRackStock('token', true));
    await answer(1, [spool('A')]);
    await act(async () => vi.advanceTimersByTime(60_000));
    await act(async () => {
      // The read fails instead of answering.
      reads.answers[1]!(Promise.reject(error));
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(result.current?.spools.map((s) => s.code) ?? null).toEqual(codes);
    expect(warn).toHaveBeenCalledWith('[workshop] склад для стеллажа не прочитан:', error);
    warn.mockRestore();
  });

  it('shows nothing for a missing token', () => {
    const { result } = renderHook(() => useRackStock(null, true));
    expect(result.current).toBeNull();
    expect(reads.calls).toBe(0);
  });
});
