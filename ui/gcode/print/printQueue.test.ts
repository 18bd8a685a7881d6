import { describe, expect, it } from 'vitest';
import { dropFiles, EMPTY_QUEUE, endDialog, openDialog, setSending } from './printQueue';

const file = (name: string) => new File(['x'], name);

describe('print queue', () => {
  it('opens a dialog for the first drop and re-seeds it with the next', () => {
    const a = dropFiles(EMPTY_QUEUE, [file('a.gcode'), file('b.gcode')]);
    expect(a.open?.seed.file?.name).toBe('a.gcode');
    expect(a.waiting).toHaveLength(1);
    const c = dropFiles(a, [file('c.gcode')]);
    expect(c.open?.key).toBe(a.open?.key);
    expect(c.open?.seed.file?.name).toBe('c.gcode');
    expect(c.open?.seed.nonce).toBeGreaterThan(a.open!.seed.nonce);
  });

  it('keeps every drop waiting while an order is sent, then opens them one by one', () => {
    const sending = setSending(openDialog(EMPTY_QUEUE, {}), true);
    const queued = dropFiles(sending, [file('a.gcode'), file('b.gcode')]);
    expect(queued.open?.seed.file).toBeUndefined();
    const next = endDialog(queued, { describeFailed: true });
    expect(next.open?.seed.file?.name).toBe('a.gcode');
    expect(next.open?.key).not.toBe(queued.open?.key);
    const last = endDialog(next);
    expect(last.open?.seed.file?.name).toBe('b.gcode');
    expect(last.describeFailed).toBe(true);
    expect(endDialog(last).open).toBeNull();
  });
});
