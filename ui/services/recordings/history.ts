// Print-history rules: statistics of a job list, the search, status texts
// and the share of the estimate a stopped job reached.
export interface HistoryJobLike {
  jobId: string;
  filename: string;
  status: string;
  printDuration: number;
  filamentUsed: number;
  metadata: { estimatedTime: number | null } | null;
}

export const FAILED_STATUSES = ['cancelled', 'error', 'klippy_shutdown', 'klippy_disconnect', 'interrupted', 'server_exit'];

export interface HistoryStats {
  totalJobs: number;
  completed: number;
  cancelled: number;
  errors: number;
  totalPrintTimeSec: number;
  totalFilamentMm: number;
  successRate: number;
}

export function historyStats(jobs: readonly HistoryJobLike[]): HistoryStats {
  const completed = jobs.filter((job) => job.status === 'completed').length;
  const finished = jobs.filter((job) => job.status !== 'in_progress').length;
  return {
    totalJobs: jobs.length,
    completed,
    cancelled: jobs.filter((job) => job.status === 'cancelled').length,
    errors: jobs.filter((job) => job.status !== 'cancelled' && FAILED_STATUSES.includes(job.status)).length,
    totalPrintTimeSec: jobs.reduce((sum, job) => sum + job.printDuration, 0),
    totalFilamentMm: jobs.reduce((sum, job) => sum + job.filamentUsed, 0),
    successRate: finished > 0 ? completed / finished : 0,
  };
}

export function searchJobs<J extends { filename: string }>(jobs: readonly J[], text: string): J[] {
  const needle = text.toLowerCase();
  return jobs.filter((job) => job.filename.toLowerCase().includes(needle));
}

const STATUS_KEYS: Record<string, string> = {
  completed: 'pp.jobStatus.completed',
  cancelled: 'pp.jobStatus.cancelled',
  in_progress: 'pp.jobStatus.inProgress',
  error: 'pp.jobStatus.error',
  klippy_shutdown: 'pp.jobStatus.klippyShutdown',
};

/** The translation key of a job status, else the raw status. */
export const jobStatusKey = (status: string) => STATUS_KEYS[status] ?? status;

/** How far a job that did not complete got by time, 0..1; null when unknown. */
export function progressUntilStop(job: HistoryJobLike): number | null {
  const estimate = job.metadata?.estimatedTime;
  if (job.status === 'completed' || !estimate || !job.printDuration) return null;
  return Math.min(job.printDuration / estimate, 1);
}

/** `since` for a history read of the last `days` days. */
export const sinceOf = (nowMs: number, days: number) => Math.floor(nowMs / 1000 - days * 86_400);
