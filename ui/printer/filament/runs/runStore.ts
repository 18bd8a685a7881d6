// The page-wide store of load and unload runs, one per printer slot; it
// outlives tab changes so a run goes on whatever tab is open.
import { useSyncExternalStore } from 'react';
import type { Run } from './run';

/** Runs are keyed by the printer's host with its port and the slot id. */
export function runKey(baseUrl: string, slotId: string): string {
  let host = baseUrl;
  try {
    host = new URL(baseUrl).host;
  } catch {
    // Not a URL: the text itself names the printer.
  }
  return `${host}|${slotId}`;
}

const runs = new Map<string, Run>();
const listeners = new Set<() => void>();
let version = 0;

function changed() {
  version += 1;
  for (const listener of [...listeners]) listener();
}

export const runStore = {
  get: (key: string): Run | null => runs.get(key) ?? null,
  /** Null removes the run. */
  set(key: string, run: Run | null): void {
    if (run) runs.set(key, run);
    else if (!runs.delete(key)) return;
    changed();
  },
  /** Merges into an existing run; nothing happens without one. */
  patch(key: string, fields: Partial<Run>): void {
    const run = runs.get(key);
    if (!run) return;
    runs.set(key, { ...run, ...fields } as Run);
    changed();
  },
  version: (): number => version,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** Re-renders on every change of any run; answers the change counter. */
export const useRunStoreVersion = (): number => useSyncExternalStore(runStore.subscribe, runStore.version);

export function useRun(key: string): Run | null {
  useRunStoreVersion();
  return runStore.get(key);
}
