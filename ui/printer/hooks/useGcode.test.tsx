import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const handlers = new Map<string, (payload: unknown) => void>();
const ws = { on: (event: string, handler: (payload: unknown) => void) => handlers.set(event, handler), off: () => {} };
const client = { sendGcode: vi.fn(), get: vi.fn() };
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client, ws }) }));

import { useGcode } from './useGcode';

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
