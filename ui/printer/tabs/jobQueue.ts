// Moonraker's print job queue: status, ages and the remove request.
import { isObj } from '../../services/printers/moonraker/fields';

export interface QueuedJob {
  jobId: string;
  filename: string;
  timeAdded: number;
  timeInQueue: number;
}
export interface QueueStatus {
  jobs: QueuedJob[];
  state: string;
}

export function queueStatusOf(result: unknown): QueueStatus {
  const data = isObj(result) ? result : {};
  const jobs = (Array.isArray(data.queued_jobs) ? data.queued_jobs : []).filter(isObj).map((job) => ({
    jobId: String(job.job_id ?? ''),
    filename: typeof job.filename === 'string' ? job.filename : '',
    timeAdded: typeof job.time_added === 'number' ? job.time_added : 0,
    timeInQueue: typeof job.time_in_queue === 'number' ? job.time_in_queue : 0,
  }));
  return { jobs, state: typeof data.queue_state === 'string' ? data.queue_state : '' };
}

/** Seconds below a minute, minutes below an hour, else hours. */
export function queueAge(seconds: number): string {
  if (seconds < 60) return `${Math.round(seconds)}s`;
  if (seconds < 3600) return `${Math.round(seconds / 60)}m`;
  return `${Math.round(seconds / 3600)}h`;
}

export const removeJobsPath = (ids: readonly string[]) => `/server/job_queue/job?job_ids=${encodeURIComponent(ids.join(','))}`;
export const canStart = (state: string) => state === 'paused' || state === 'ready';
export const queueableFiles = (names: readonly string[], search: string) => names.filter((name) => name.endsWith('.gcode') && name.toLowerCase().includes(search.toLowerCase()));
