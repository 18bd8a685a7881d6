// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Spool } from '../../../services/production/inventoryApi';
import { spoolQueryView, useQuiet } from './spoolQuery';

const here = { device_id: 7, system: 'reelmark' as const, slot_id: '1' };
const spool = (code: string, number: number, fields: Partial<Spool> = {}): Spool => ({
  code,
  number,
  state: 'in_stock',
  binding: null,
  remaining_g: 500,
  manufacturer: 'Acme',
  material: 'PETG',
  name: 'Basic',
  net_weight_g: 1000,
  spool_weight_g: null,
  depleted: false,
  location: null,
  ...fields,
});
const spools = [
  spool('AAAABBBB', 1),
  spool('CCCCDDDD', 2, { binding: here, state: 'loaded' }),
  spool('EEEEFFFF', 3, { binding: { device_id: 9, system: 'reelmark', slot_id: '2' }, state: 'loaded', remaining_g: 0 }),
  spool('GGGGHHHH', 4, { binding: { device_id: null, system: 'reelmark', slot_id: '1' }, state: 'loaded' }),
  spool('JJJJKKKK', 5, { material: 'PLA', name: 'Silk' }),
  spool('MMMMNNNN', 6, { state: 'written_off' }),
];

afterEach(() => vi.useRealTimers());

describe('spool query', () => {
  it.each([
    ['№ 1', { kind: 'found', notes: [] }],
    ['2', { kind: 'found', notes: [{ kind: 'boundHere' }] }],
    ['eeee-ffff', { kind: 'found', notes: [{ kind: 'boundElsewhere', deviceId: 9, slotId: '2' }, { kind: 'empty' }] }],
    ['https://hub/s/gggg-hhhh', { kind: 'found', notes: [{ kind: 'boundDeleted' }] }],
    ['silk', { kind: 'matches' }],
    ['petg acme', { kind: 'matches' }],
    ['6', { kind: 'notFoundNumber', number: 6 }],
    ['ZZZZ-ZZZZ', { kind: 'notFoundCode', code: 'ZZZZZZZZ' }],
    ['wood', { kind: 'nothingFound' }],
    ['  ', { kind: 'none' }],
  ])('%s', (query, view) => {
    expect(spoolQueryView(spools, query, here, true)).toMatchObject(view);
  });

  it('lists similar spools only when in stock, not depleted and not bound', () => {
    const view = spoolQueryView(spools, 'acme', here, true);
    expect(view.kind === 'matches' && view.spools.map((item) => item.code)).toEqual(['AAAABBBB', 'JJJJKKKK']);
  });

  it('says a number is not found only after 600 ms without typing', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ text }) => spoolQueryView(spools, text, here, useQuiet(text)), { initialProps: { text: '4' } });
    rerender({ text: '42' });
    expect(result.current.kind).toBe('none');
    act(() => vi.advanceTimersByTime(599));
    expect(result.current.kind).toBe('none');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ kind: 'notFoundNumber', number: 42 });
  });
});
