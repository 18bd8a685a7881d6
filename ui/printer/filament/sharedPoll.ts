// A poll shared by every user of one base URL: started by the first user,
// stopped when the last leaves, its last value kept for the run.
import { useCallback, useEffect, useSyncExternalStore } from 'react';

/** What the filament polls need of the Moonraker client. */
export interface PollClient {
  url: string;
  fetch(path: string, init?: RequestInit): Promise<Response>;
}

interface Entry<T> {
  users: number;
  timer: ReturnType<typeof setInterval> | null;
  value: T | null;
  listeners: Set<() => void>;
  client: PollClient;
}

export interface SharedPoll<T> {
  /** Adds a user; the returned function removes it. */
  join(client: PollClient): () => void;
  value(baseUrl: string): T | null;
  subscribe(baseUrl: string, listener: () => void): () => void;
  refresh(baseUrl: string): Promise<void>;
}

/**
 * `load` answers the new value, or undefined to keep the last one.
 */
export function createSharedPoll<T>(intervalMs: number, load: (client: PollClient) => Promise<T | null | undefined>): SharedPoll<T> {
  const entries = new Map<string, Entry<T>>();
  const entryOf = (client: PollClient): Entry<T> => {
    let entry = entries.get(client.url);
    if (!entry) {
      entry = { users: 0, timer: null, value: null, listeners: new Set(), client };
      entries.set(client.url, entry);
    }
    return entry;
  };
  const run = async (entry: Entry<T>) => {
    const next = await load(entry.client).catch(() => undefined);
    if (next === undefined || next === entry.value) return;
    entry.value = next;
    for (const listener of [...entry.listeners]) listener();
  };
  return {
    join(client) {
      const entry = entryOf(client);
      entry.client = client;
      entry.users += 1;
      if (entry.users === 1) {
        void run(entry);
        entry.timer = setInterval(() => void run(entry), intervalMs);
      }
      return () => {
        entry.users -= 1;
        if (entry.users === 0 && entry.timer) {
          clearInterval(entry.timer);
          entry.timer = null;
        }
      };
    },
    value: (baseUrl) => entries.get(baseUrl)?.value ?? null,
    subscribe(baseUrl, listener) {
      const listeners = entries.get(baseUrl)?.listeners;
      listeners?.add(listener);
      return () => listeners?.delete(listener);
    },
    refresh: async (baseUrl) => {
      const entry = entries.get(baseUrl);
      if (entry) await run(entry);
    },
  };
}

/** Joins the poll while mounted (and `enabled`) and re-renders with its value. */
export function useSharedPoll<T>(poll: SharedPoll<T>, client: PollClient, enabled = true): { value: T | null; refresh: () => Promise<void> } {
  const baseUrl = client.url;
  useEffect(() => (enabled ? poll.join(client) : undefined), [poll, client, baseUrl, enabled]);
  // Subscribes again once enabled: the entry to listen to exists only after the join.
  const subscribe = useCallback((listener: () => void) => (enabled ? poll.subscribe(baseUrl, listener) : () => undefined), [poll, baseUrl, enabled]);
  const value = useSyncExternalStore(subscribe, () => (enabled ? poll.value(baseUrl) : null));
  const refresh = useCallback(() => poll.refresh(baseUrl), [poll, baseUrl]);
  return { value, refresh };
}
