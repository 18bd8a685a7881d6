import { describe, expect, it } from 'vitest';
import { TILE_FOCUS_WINDOW_MS, tileFocusStep, type TileFocusScene } from './tileFocus';

describe('focus after a tile action', () => {
  const memory = { key: 'k1', group: 'not_participating' as const, at: 1_000 };
  const scene = (over: Partial<TileFocusScene>): TileFocusScene => ({ group: 'not_participating', shown: true, controlGone: false, dialogOpen: false, now: 2_000, ...over });

  it.each<[string, Partial<TileFocusScene>, ReturnType<typeof tileFocusStep>]>([
    ['nothing changed yet', {}, { kind: 'wait' }],
    ['the tile moved to another group', { group: 'idle' }, { kind: 'name' }],
    ['the control that started it is gone', { controlGone: true }, { kind: 'name' }],
    ['moved, but a dialog is open', { group: 'idle', dialogOpen: true }, { kind: 'wait' }],
    ['moved into a collapsed or filtered group', { group: 'not_in_cloud', shown: false }, { kind: 'heading', group: 'not_in_cloud' }],
    ['the tile left the list', { group: null, shown: false }, { kind: 'heading', group: 'not_participating' }],
    ['moved after the window', { group: 'idle', now: 1_000 + TILE_FOCUS_WINDOW_MS + 1 }, { kind: 'forget' }],
    ['moved at the end of the window', { group: 'idle', now: 1_000 + TILE_FOCUS_WINDOW_MS }, { kind: 'name' }],
  ])('%s', (_, over, step) => {
    expect(tileFocusStep(memory, scene(over))).toEqual(step);
  });
});
