// Whether a printer was commanded lately: a command runs, or one ended within 10 s.
import { useEffect, useRef, useState } from 'react';

export const RECENT_COMMAND_MS = 10_000;

export function useRecentlyCommanded(busy: ReadonlySet<string>, id: string | null): boolean {
  const [endedAt, setEndedAt] = useState<number | null>(null);
  const wasBusy = useRef(false);
  const isBusy = id !== null && busy.has(id);
  useEffect(() => {
    if (wasBusy.current && !isBusy) setEndedAt(Date.now());
    wasBusy.current = isBusy;
  }, [isBusy]);
  useEffect(() => {
    setEndedAt(null);
    wasBusy.current = false;
  }, [id]);
  useEffect(() => {
    if (endedAt === null) return undefined;
    const timer = setTimeout(() => setEndedAt(null), Math.max(0, endedAt + RECENT_COMMAND_MS - Date.now()));
    return () => clearTimeout(timer);
  }, [endedAt]);
  return isBusy || endedAt !== null;
}
