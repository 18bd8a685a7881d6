// Whether the command journal counts a printer as recently commanded, kept current as time passes.
import { useEffect, useReducer } from 'react';
import { journal } from '../actionStores';

const RECHECK_MS = 1_000;

export function useRecentlyCommanded(id: string | null): boolean {
  const [, changed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => journal.subscribe(changed), []);
  const recent = id !== null && journal.recentlyCommanded(id);
  useEffect(() => {
    if (!recent) return undefined;
    const timer = setInterval(changed, RECHECK_MS);
    return () => clearInterval(timer);
  }, [recent]);
  return recent;
}
