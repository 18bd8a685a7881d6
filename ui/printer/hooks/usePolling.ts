// Runs a loader now and then every `ms` while `enabled`.
import { useEffect } from 'react';

export function usePolling(load: () => Promise<unknown> | void, ms: number, enabled = true): void {
  useEffect(() => {
    void load();
    if (!enabled) return;
    const timer = setInterval(() => void load(), ms);
    return () => clearInterval(timer);
  }, [load, ms, enabled]);
}
