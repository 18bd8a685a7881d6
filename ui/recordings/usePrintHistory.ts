// The printer page's print history: jobs, totals and statistics, read again
// on Moonraker's "notify_history_changed".
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { useRefreshOnEvents } from '../services/printers/moonraker/useRefreshOnEvents';
import type { MoonrakerClient } from '../services/printers/moonraker/client';
import { FAILED_STATUSES, historyStats, searchJobs, sinceOf } from '../services/recordings/history';

export type HistoryJob = Extract<Awaited<ReturnType<MoonrakerClient['getPrintHistory']>>, { success: true }>['data'][number];
export type HistoryTotals = Extract<Awaited<ReturnType<MoonrakerClient['getHistoryTotals']>>, { success: true }>['data'];

export function usePrintHistory(options: number | { limit?: number; sinceDays?: number } = 50) {
  const { client, ws } = useMoonraker();
  const { limit, sinceDays } = typeof options === 'number' ? { limit: options, sinceDays: undefined } : { limit: options.limit ?? 2000, sinceDays: options.sinceDays };
  const [jobs, setJobs] = useState<HistoryJob[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [isRefreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [totals, setTotals] = useState<HistoryTotals | null>(null);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setRefreshing(true);
    try {
      const query = sinceDays === undefined ? { limit } : { limit, since: sinceOf(Date.now(), sinceDays) };
      const list = await client.getPrintHistory(query);
      if (mine !== generation.current) return;
      if (!list.success) setError(list.error || 'Failed to fetch print history');
      else {
        setJobs(list.data);
        setError(null);
        const sums = await client.getHistoryTotals();
        if (mine === generation.current) setTotals(sums.success ? sums.data : null);
      }
    } catch (failure) {
      if (mine === generation.current) setError(failure instanceof Error && failure.message ? failure.message : 'Unknown error');
    } finally {
      if (mine === generation.current) {
        setLoaded(true);
        setRefreshing(false);
      }
    }
  }, [client, limit, sinceDays]);

  useEffect(() => {
    void load();
  }, [load]);
  useRefreshOnEvents(ws, () => void load(), { events: ['notify_history_changed'] });

  const deleteJob = useCallback(
    async (jobId: string) => {
      const result = await client.deleteHistoryJob(jobId);
      if (result.success) await load();
      return result.success;
    },
    [client, load],
  );

  const stats = useMemo(() => historyStats(jobs), [jobs]);
  return {
    jobs,
    isLoading: !loaded && jobs.length === 0,
    isRefreshing,
    error,
    refresh: load,
    deleteJob,
    totals,
    searchJobs: (text: string) => searchJobs(jobs, text),
    completedJobs: jobs.filter((job) => job.status === 'completed'),
    failedJobs: jobs.filter((job) => FAILED_STATUSES.includes(job.status)),
    stats,
  };
}
