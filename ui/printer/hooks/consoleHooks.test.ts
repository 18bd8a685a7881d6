import { describe, expect, it } from 'vitest';
import { keepLast, storeLines } from './useGcode';
import { visibleMacrosOf } from './useMacros';

describe('console and macro rules', () => {
  it('keeps store entries with a text message and a finite time', () => {
    expect(
      storeLines([
        { message: 'G28', time: 10, type: 'command' },
        { message: 'ok', time: 10.5, type: 'response' },
        { message: 'odd', time: 11, type: 'other' },
        { message: 3, time: 12 },
        { message: 'no time' },
        { message: 'nan', time: Number.NaN },
      ]),
    ).toEqual([
      { timestamp: 10000, message: 'G28', type: 'command' },
      { timestamp: 10500, message: 'ok', type: 'response' },
      { timestamp: 11000, message: 'odd', type: 'response' },
    ]);
    expect(storeLines({})).toEqual([]);
    expect(keepLast([1, 2, 3], 2)).toEqual([2, 3]);
  });

  it('hides macros that begin with an underscore', () => {
    expect(visibleMacrosOf([{ name: '_HOME_HELPER' }, { name: 'PURGE' }])).toEqual([{ name: 'PURGE' }]);
  });
});
