// The Moonraker timelapse plugin's availability and its grouped files.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { MoonrakerClient } from '../services/printers/moonraker/client';
import { groupTimelapseFiles, timelapseFileUrl, timelapseFilesOf, type TimelapseRecording } from '../services/recordings/timelapse';

async function ok(response: Response): Promise<Response> {
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response;
}

export function useTimelapseFiles(client: MoonrakerClient) {
  const [available, setAvailable] = useState<boolean | null>(null);
  const [recordings, setRecordings] = useState<TimelapseRecording[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [check, setCheck] = useState(0);
  const generation = useRef(0);

  useEffect(() => {
    let current = true;
    setAvailable(null);
    client
      .fetch('/machine/timelapse/settings')
      .then((response) => current && setAvailable(response.ok))
      .catch(() => current && setAvailable(false));
    return () => {
      current = false;
    };
  }, [client, check]);

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    try {
      const response = await ok(await client.fetch('/server/files/list?root=timelapse'));
      const body = (await response.json()) as { result?: unknown };
      if (mine !== generation.current) return;
      setRecordings(groupTimelapseFiles(timelapseFilesOf(body?.result)));
      setError(null);
    } catch (failure) {
      if (mine === generation.current) setError(failure instanceof Error && failure.message ? failure.message : 'pp.videoLoadError');
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  }, [client]);

  useEffect(() => {
    if (available) void refresh();
  }, [available, refresh]);

  const remove = useCallback(
    async (path: string) => {
      await ok(await client.fetch(timelapseFileUrl(path), { method: 'DELETE' }));
      await refresh();
    },
    [client, refresh],
  );

  return { available, recordings, loading, error, refresh, recheck: () => setCheck((n) => n + 1), remove };
}
