// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Miniature } from '../../services/gcode/miniature/build';
import { freshMotion, stillMotion } from './motion';
import { attachCard } from './renderer';

afterEach(() => vi.unstubAllGlobals());

describe('miniature card', () => {
  const data = {} as Miniature;

  it('shows the still picture at the progress under reduced motion, and animates new data in otherwise', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' }));
    const { card, detach } = attachCard(document.createElement('canvas'));
    card.update({ data, progress: 0.4, paused: false, active: true });
    expect(card.motion).toEqual(stillMotion(0.4));
    expect(card.moving).toBe(false);

    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    card.update({ data: { ...data }, progress: 0.4, paused: false, active: true });
    expect(card.motion).toEqual(freshMotion());
    expect(card.moving).toBe(true);
    // Only new data starts from an empty part.
    const moved = { ...card.motion, shown: 0.3 };
    card.motion = moved;
    card.update({ ...card.inputs, paused: true });
    expect(card.motion).toBe(moved);
    detach();
  });
});
