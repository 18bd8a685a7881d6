// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { logger } from '../framework/logger';
import { ACTION_COUNTS_KEY, clearSceneStart, countAction, markSceneStart, readActionCounts, readLook, SCENE_START_KEY, takeLostSceneMark, writeLook } from './storage';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('workshop storage', () => {
  it.each([
    [null, 'contour'],
    ['model', 'model'],
    ['contour', 'contour'],
    ['glass', 'contour'],
  ])('reads look %j as %s', (stored, look) => {
    if (stored !== null) localStorage.setItem('kelvora.workshop.look', stored);
    expect(readLook()).toBe(look);
  });

  it('writes the look', () => {
    writeLook('model');
    expect(localStorage.getItem('kelvora.workshop.look')).toBe('model');
  });

  it('counts action presses and drops values that are not counts', () => {
    localStorage.setItem(ACTION_COUNTS_KEY, JSON.stringify({ pause: 2, cancel: -1, open: 1.5, good: 'x' }));
    countAction('pause');
    countAction('cancel');
    expect(readActionCounts()).toEqual({ pause: 3, cancel: 1 });
  });

  it('starts over on a broken value and logs each kind of problem once', () => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => {});
    localStorage.setItem(ACTION_COUNTS_KEY, '{oops');
    expect(readActionCounts()).toEqual({});
    localStorage.setItem(ACTION_COUNTS_KEY, '[1]');
    expect(readActionCounts()).toEqual({});
    localStorage.setItem(ACTION_COUNTS_KEY, '{oops');
    countAction('good');
    expect(readActionCounts()).toEqual({ good: 1 });
    expect(warn.mock.calls.filter(([m]) => String(m).includes('не JSON'))).toHaveLength(1);
  });

  it("takes a start mark left before this page as a lost scene, once, and never this page's own", () => {
    localStorage.setItem(SCENE_START_KEY, '1');
    expect(takeLostSceneMark()).toBe(true);
    expect(takeLostSceneMark()).toBe(false);
    // A dashboard mounted again while this page's scene starts.
    markSceneStart();
    expect(takeLostSceneMark()).toBe(false);
    expect(localStorage.getItem(SCENE_START_KEY)).toBe('1');
    clearSceneStart();
    expect(localStorage.getItem(SCENE_START_KEY)).toBeNull();
  });
});
