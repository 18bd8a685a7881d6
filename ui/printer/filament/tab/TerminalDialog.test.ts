import { describe, expect, it } from 'vitest';
import { storeLines } from './TerminalDialog';

describe('terminal lines', () => {
  it('keeps at most the limit of the newest messages and skips odd entries', () => {
    const store = { gcode_store: [{ message: 'G28', type: 'command' }, { message: 7 }, 'x', { message: 'ok' }, { message: '!! Move out of range' }] };
    expect(storeLines(store, 2)).toEqual(['ok', '!! Move out of range']);
    expect(storeLines({}, 5)).toEqual([]);
  });
});
