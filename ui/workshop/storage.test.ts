import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { logger } from '../shell/logger';
import { ACTION_COUNTS_KEY, countAction, readActionCounts, readLook, writeLook } from './storage';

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
});
