// Stand-ins for the framework's event subscription and the logger in the
// sign-in tests: `events` holds the handler of each subscribed event.
import { vi } from 'vitest';

type Handler = (event: { payload: unknown }) => void;

export const events = new Map<string, Handler>();

export const listen = vi.fn(async (name: string, handler: Handler) => {
  events.set(name, handler);
  return () => events.delete(name);
});

export const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
