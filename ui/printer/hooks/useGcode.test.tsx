import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const handlers = new Map<string, (payload: unknown) => void>();
const ws = { on: (event: string, handler: (payload: unknown) => void) => handlers.set(event, handler), off: () => {} };
const client = { sendGcode: vi.fn(), get: vi.fn() };
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client, ws }) }));

import { cutLine, LINE_LIMIT, useGcode } from './useGcode';

afterEach(() => vi.useRealTimers());

describe('sending a command', () => {
  it('stamps it when sent, so an error line the printer reports meanwhile comes after it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    let answer!: (value: unknown) => void;
    client.sendGcode.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useGcode());
    let sent!: Promise<unknown>;
    act(() => {
      sent = result.current.sendGcode('FOO');
    });
    vi.setSystemTime(1_200);
    act(() => handlers.get('gcode_response')!('!! Unknown command:"FOO"'));
    vi.setSystemTime(1_400);
    await act(async () => {
      answer({ success: false, error: 'Unknown command:"FOO"' });
      await sent;
    });
    const [command] = result.current.history;
    const [error] = result.current.wsResponsesTimestamped;
    expect(command!.timestamp).toBeLessThan(error!.timestamp);
  });
});

describe('long lines', () => {
  const long = (length: number) => 'x'.repeat(length);

  it.each([
    ['a line at the limit', LINE_LIMIT, LINE_LIMIT, 0],
    ['a line of 1 MB', 1 << 20, LINE_LIMIT, (1 << 20) - LINE_LIMIT],
  ])('keeps %s to the limit and counts the rest', (_name, length, kept, cut) => {
    const { result } = renderHook(() => useGcode());
    act(() => handlers.get('gcode_response')!(long(length)));
    const [line] = result.current.wsResponsesTimestamped;
    expect([line!.message.length, line!.cut]).toEqual([kept, cut]);
  });

  it('cuts the lines of the G-code store and the reply to a sent command the same way', async () => {
    client.get.mockResolvedValue({ success: true, data: { gcode_store: [{ message: long(600_000), time: 1, type: 'response' }] } });
    client.sendGcode.mockResolvedValue({ success: false, error: long(300_000) });
    const { result } = renderHook(() => useGcode({ loadGcodeStore: true }));
    await waitFor(() => expect(result.current.isLoadingCache).toBe(false));
    await act(() => result.current.sendGcode('FOO'));
    const [stored] = result.current.wsResponsesTimestamped;
    const [sent] = result.current.history;
    expect([stored!.message.length, stored!.cut]).toEqual([LINE_LIMIT, 600_000 - LINE_LIMIT]);
    expect([sent!.response.length, sent!.responseCut]).toEqual([LINE_LIMIT, 300_000 - LINE_LIMIT]);
  });

  it('never cuts a surrogate pair in half', () => {
    const text = `${'x'.repeat(LINE_LIMIT - 1)}😀tail`;
    expect(cutLine(text)).toEqual({ text: 'x'.repeat(LINE_LIMIT - 1), cut: 6 });
  });
});
