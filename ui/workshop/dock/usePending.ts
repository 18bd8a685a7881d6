// Values the dock sent and the printer has not reported yet, shown in their
// place for up to 6 s.
import { useCallback, useEffect, useState } from 'react';

export const PENDING_MS = 6_000;

/** `pending(key, reported)` gives the held value until the printer reports it or 6 s pass; `hold` keeps a sent one. */
export function usePending<K, V>() {
  const [held, setHeld] = useState<Map<K, { value: V; at: number }>>(() => new Map());
  const [, tick] = useState(0);
  useEffect(() => {
    if (held.size === 0) return undefined;
    const timer = setTimeout(() => tick((n) => n + 1), PENDING_MS + 50);
    return () => clearTimeout(timer);
  }, [held]);
  const hold = useCallback((key: K, value: V) => setHeld((current) => new Map(current).set(key, { value, at: Date.now() })), []);
  const pending = (key: K, reported: V): V => {
    const entry = held.get(key);
    return entry && entry.value !== reported && Date.now() - entry.at < PENDING_MS ? entry.value : reported;
  };
  return [pending, hold] as const;
}
