import { renderHook } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MoonrakerSocket } from './socket';
import { useRefreshOnEvents } from './useRefreshOnEvents';

afterEach(() => vi.useRealTimers());

class Emitter {
  handlers = new Map<string, Set<(payload: unknown) => void>>();
  on(event: string, handler: (payload: unknown) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler);
  }
  off(event: string, handler: (payload: unknown) => void) {
    this.handlers.get(event)?.delete(handler);
  }
  emit(event: string, payload: unknown) {
    for (const handler of this.handlers.get(event) ?? []) handler(payload);
  }
}

it('debounces events, filters them and reloads after a reconnect', () => {
  vi.useFakeTimers();
  const ws = new Emitter();
  const loader = vi.fn();
  const { unmount } = renderHook(() =>
    useRefreshOnEvents(ws as unknown as MoonrakerSocket, loader, { events: ['notify_filelist_changed'], debounceMs: 500, filter: (p) => p !== 'skip' }),
  );
  for (const payload of ['a', 'skip', 'b']) {
    ws.emit('notify_filelist_changed', payload);
    vi.advanceTimersByTime(100);
  }
  vi.advanceTimersByTime(500);
  expect(loader).toHaveBeenCalledOnce();
  ws.emit('connection', { connected: true });
  vi.advanceTimersByTime(500);
  expect(loader).toHaveBeenCalledOnce();
  ws.emit('connection', { connected: false });
  ws.emit('connection', { connected: true });
  vi.advanceTimersByTime(500);
  expect(loader).toHaveBeenCalledTimes(2);
  unmount();
  expect([...ws.handlers.values()].every((set) => set.size === 0)).toBe(true);
});
