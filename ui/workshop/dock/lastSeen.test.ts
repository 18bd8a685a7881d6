import { describe, expect, it } from 'vitest';
import type { PrinterView } from '../viewModel';
import { noteSeen, type Seen } from './lastSeen';

const view = (state: PrinterView['state'], filename?: string, progress = 0) => ({ id: 'p', state, progress, live: { status: state, filename } }) as unknown as PrinterView;

describe('last seen', () => {
  it('keeps the last job through idle and ignores muted updates', () => {
    const memory = new Map<string, Seen>();
    noteSeen(memory, [view('printing', 'bracket.gcode', 0.4)], 1000);
    expect(memory.get('p')).toEqual({ at: 1000, file: 'bracket.gcode', progress: 0.4 });
    noteSeen(memory, [view('idle')], 2000);
    expect(memory.get('p')).toEqual({ at: 2000, file: 'bracket.gcode', progress: 0.4 });
    noteSeen(memory, [view('muted')], 3000);
    expect(memory.get('p')?.at).toBe(2000);
  });
});
