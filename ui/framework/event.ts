// Events from the backend (and the page's own emits) by name.
import { eventHandlers, invoke, nextCallbackId } from './core';

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Subscribes to a named event; the returned function unsubscribes. */
export async function listen<T>(event: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  const id = nextCallbackId();
  const table = eventHandlers();
  const handlers = table.get(event) ?? new Map();
  handlers.set(id, (payload: unknown) => handler({ event, id, payload: payload as T }));
  table.set(event, handlers);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return () => {
    handlers.delete(id);
    void invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

/** Like `listen`, but unsubscribes after the first delivery. */
export async function once<T>(event: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  // The event may come while the listen call is still being answered.
  let unlisten: UnlistenFn | undefined;
  let delivered = false;
  const stop = await listen<T>(event, (e) => {
    if (delivered) return;
    delivered = true;
    unlisten?.();
    handler(e);
  });
  unlisten = stop;
  if (delivered) stop();
  return stop;
}

/** Emits an event to every listener, the page's own included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}
