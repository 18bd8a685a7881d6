// What each printer last did while it could be seen, kept for the page visit.
import { useRef } from 'react';
import type { PrinterView } from '../viewModel';

export interface Seen {
  at: number;
  file: string | null;
  progress: number | null;
}

/** Notes every printer that is not muted: the time, and while printing or paused its file and progress. */
export function noteSeen(memory: Map<string, Seen>, views: readonly PrinterView[], now: number): void {
  for (const view of views) {
    if (view.state === 'muted') continue;
    const working = view.state === 'printing' || view.state === 'paused';
    const before = memory.get(view.id);
    memory.set(view.id, {
      at: now,
      file: working ? (view.live.filename ?? null) : (before?.file ?? null),
      progress: working ? view.progress : (before?.progress ?? null),
    });
  }
}

/** The page's memory, brought up to date on each views update. */
export function useLastSeen(views: readonly PrinterView[]): ReadonlyMap<string, Seen> {
  const memory = useRef(new Map<string, Seen>());
  const noted = useRef<readonly PrinterView[] | null>(null);
  if (noted.current !== views) {
    noted.current = views;
    noteSeen(memory.current, views, Date.now());
  }
  return memory.current;
}
