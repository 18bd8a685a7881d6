// The printer's G-code macros: loaded at start, on Klippy ready and after
// every reconnect; one run at a time is marked.
import { useCallback, useEffect, useState } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { useRefreshOnEvents } from '../../services/printers/moonraker/useRefreshOnEvents';
import { macroCommand } from './gcodeBuilder';

export const visibleMacrosOf = (macros: { name: string }[]) => macros.filter((macro) => !macro.name.startsWith('_'));

export function useMacros() {
  const { client, ws } = useMoonraker();
  const [macros, setMacros] = useState<{ name: string }[]>([]);
  const [isRefreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [runningMacro, setRunningMacro] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    setRefreshing(true);
    const result = await client.listMacros();
    if (result.success) {
      setMacros(result.data);
      setError(null);
    } else setError(result.error || 'Failed to load macros');
    setRefreshing(false);
  }, [client]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  useRefreshOnEvents(ws, () => void refresh(), { events: ['notify_klippy_ready'] });

  const runMacro = useCallback(
    async (name: string, params?: Record<string, string | number>) => {
      setRunningMacro(name);
      try {
        return await client.runMacro(macroCommand(name, params));
      } finally {
        setRunningMacro(null);
      }
    },
    [client],
  );

  return {
    macros,
    isLoading: isRefreshing && macros.length === 0,
    isRefreshing,
    error,
    runningMacro,
    refresh,
    runMacro,
    visibleMacros: visibleMacrosOf(macros),
  };
}
