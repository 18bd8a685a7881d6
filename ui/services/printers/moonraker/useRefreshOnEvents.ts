// Re-runs a loader on socket events (debounced) and after every reconnect.
import { useEffect, useRef } from 'react';
import type { MoonrakerSocket } from './socket';

export interface RefreshOptions {
  events: string[];
  debounceMs?: number;
  filter?: (payload: unknown) => boolean;
}

export function useRefreshOnEvents(ws: MoonrakerSocket | null, loader: () => void, options: RefreshOptions): void {
  const latest = useRef({ loader, filter: options.filter });
  latest.current = { loader, filter: options.filter };
  const debounceMs = options.debounceMs ?? 0;
  const events = options.events.join('\n');

  useEffect(() => {
    if (!ws) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let wasDown = false;
    const run = () => {
      if (debounceMs <= 0) return latest.current.loader();
      clearTimeout(timer);
      timer = setTimeout(() => latest.current.loader(), debounceMs);
    };
    const onEvent = (payload: unknown) => {
      if (!latest.current.filter || latest.current.filter(payload)) run();
    };
    const onConnection = (payload: unknown) => {
      const connected = (payload as { connected?: boolean })?.connected === true;
      if (!connected) wasDown = true;
      else if (wasDown) {
        wasDown = false;
        run();
      }
    };
    const names = events.split('\n').filter(Boolean);
    for (const name of names) ws.on(name, onEvent);
    ws.on('connection', onConnection);
    return () => {
      clearTimeout(timer);
      for (const name of names) ws.off(name, onEvent);
      ws.off('connection', onConnection);
    };
  }, [ws, events, debounceMs]);
}
