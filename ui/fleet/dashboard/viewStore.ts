// The home view choice ("workshop" or "list") kept in local storage with an
// in-memory copy that serves while storage fails; readers are told of writes.
import { useSyncExternalStore } from 'react';
import { logger } from '../../framework/logger';

export const VIEW_KEY = 'kelvora.workshop.view';
export type HomeView = 'workshop' | 'list';
const VALUES: readonly HomeView[] = ['workshop', 'list'];

let memory: HomeView | null = null;
let useMemory = false;
let warned = false;
const listeners = new Set<() => void>();

const valid = (value: unknown): HomeView | null => (VALUES.includes(value as HomeView) ? (value as HomeView) : null);

export function readView(): HomeView | null {
  if (useMemory) return memory;
  try {
    return valid(localStorage.getItem(VIEW_KEY));
  } catch (error) {
    if (!warned) logger.warn(`[workshop] хранилище недоступно, ${VIEW_KEY} живёт до конца запуска:`, error);
    warned = true;
    return memory;
  }
}

export function writeView(view: HomeView): void {
  memory = view;
  try {
    localStorage.setItem(VIEW_KEY, view);
    useMemory = false;
  } catch (error) {
    useMemory = true;
    logger.warn(`[workshop] не удалось запомнить ${VIEW_KEY}:`, error);
  }
  for (const listener of [...listeners]) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export const useStoredView = () => useSyncExternalStore(subscribe, readView);
