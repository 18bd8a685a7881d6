import { describe, expect, it } from 'vitest';
import { isFreeForShow, ShowStage, toySide, type ToyStage } from './showStage';

type View = Parameters<typeof isFreeForShow>[0];
const view = (id: string, over: Partial<View> = {}): View => ({ id, state: 'idle', part: null, isBedKnownClear: true, isOffProduction: false, ...over });

/** A stage that keeps what it was told. */
function recorder() {
  const toys = new Map<string, { toy: string; progress: number; leaving: number }>();
  const stage: ToyStage = {
    showToy: (id, toy, progress, leaving) => toys.set(id, { toy, progress, leaving }),
    hideToy: (id) => toys.delete(id),
  };
  return { toys, stage };
}

describe('show stage', () => {
  it.each([
    ['idle with a clear bed', {}, true],
    ['idle, bed not known clear', { isBedKnownClear: false }, false],
    ['idle with a part on the bed', { part: {} }, false],
    ['printing', { state: 'printing' }, false],
    ['awaiting removal', { state: 'awaiting' }, false],
    ['muted only for being off production', { state: 'muted', isOffProduction: true }, true],
    ['muted and unreachable', { state: 'muted' }, false],
  ] as const)('%s: free %s', (_name, over, free) => expect(isFreeForShow(view('a', over as Partial<View>))).toBe(free));

  it('shows toys, takes one away at once when its printer starts printing, and all when stopped', () => {
    const { toys, stage } = recorder();
    const show = new ShowStage(99);
    const views = Array.from({ length: 6 }, (_, i) => view(`p${i}`));
    let t = 0;
    while (toys.size === 0 && t < 60) show.step(views, (t += 1 / 30), true, stage);
    expect(toys.size).toBeGreaterThan(0);
    const [id] = [...toys.keys()];
    const busy = views.map((v) => (v.id === id ? { ...v, state: 'printing' as const } : v));
    show.step(busy, (t += 1 / 30), true, stage);
    expect(toys.has(id!)).toBe(false);
    while (toys.size === 0 && t < 120) show.step(busy, (t += 1 / 30), true, stage);
    expect(toys.size).toBeGreaterThan(0);
    show.step(busy, t + 1 / 30, false, stage);
    expect(toys.size).toBe(0);
  });

  it('puts a toy toward the middle of its row', () => {
    const views = [
      { id: 'a', x: -3, row: 0 },
      { id: 'b', x: 0, row: 0 },
      { id: 'c', x: 3, row: 0 },
      { id: 'd', x: -1, row: 1 },
      { id: 'e', x: 5, row: 1 },
    ];
    expect(['a', 'c', 'd', 'e'].map((id) => toySide(views, id))).toEqual([1, -1, 1, -1]);
  });
});
