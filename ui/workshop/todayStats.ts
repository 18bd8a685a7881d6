// Today's print figures from the printers' job histories: hours per local hour,
// grams, clean runs and load. Times of jobs are Unix seconds. Pure.
import { localMidnight } from '../services/production/fleetFigures';

export interface TodayJob {
  id: string;
  file: string;
  status: string;
  start: number;
  end: number | null;
  totalDuration: number;
  printDuration: number;
  filamentUsed: number;
  filamentTotal: number | null;
  weightTotal: number | null;
}

export interface TodayResult {
  hours: number;
  grams: number | null;
  ok: number;
  total: number;
  buckets: number[];
  midnight: number;
  readAt: number;
  load: number | null;
  /** Printers whose histories the figures come from. */
  printers: number;
  answered: number;
  asked: number;
}

export const HISTORY_DAYS_BACK = 3;
export const HISTORY_LIMIT = 200;

const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const positive = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null);

/** A history job, when it has a start. */
export function readTodayJob(raw: unknown): TodayJob | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const job = raw as Record<string, unknown>;
  const start = num(job.start_time);
  if (start <= 0) return null;
  const metadata = (typeof job.metadata === 'object' && job.metadata !== null ? job.metadata : {}) as Record<string, unknown>;
  return {
    id: String(job.job_id ?? ''),
    file: typeof job.filename === 'string' ? job.filename : '',
    status: typeof job.status === 'string' ? job.status : '',
    start,
    end: positive(job.end_time),
    totalDuration: num(job.total_duration),
    printDuration: num(job.print_duration),
    filamentUsed: num(job.filament_used),
    filamentTotal: positive(metadata.filament_total),
    weightTotal: positive(metadata.filament_weight_total),
  };
}

/** The 25 hour starts (ms) of the local day starting at `midnight`, from its calendar date. */
export function hourStarts(midnight: number): number[] {
  const d = new Date(midnight);
  return Array.from({ length: 25 }, (_, h) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), h).getTime());
}

const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
const isFinished = (job: TodayJob) => job.end !== null && job.status !== 'in_progress';

/** The figures of a day from the histories of the printers that answered. */
export function todayFigures(histories: readonly (readonly TodayJob[])[], asked: number, midnight: number, readAt: number): TodayResult {
  const starts = hourStarts(midnight).map((ms) => ms / 1000);
  const dayStart = starts[0]!;
  const dayEnd = starts[24]!;
  const buckets = new Array<number>(24).fill(0);
  let grams = 0;
  let gramsKnown = true;
  let gramsAdded = false;
  let running = false;
  let ok = 0;
  let total = 0;
  for (const job of histories.flat()) {
    if (job.start >= dayEnd) continue;
    const end = job.end ?? job.start + Math.max(job.totalDuration, job.printDuration);
    const span = end - job.start;
    const share = span > 0 ? Math.min(1, job.printDuration / span) : 0;
    for (let h = 0; h < 24; h++) buckets[h]! += (overlap(job.start, end, starts[h]!, starts[h + 1]!) * share) / 3600;
    const fraction = span > 0 ? overlap(job.start, end, dayStart, dayEnd) / span : job.start >= dayStart ? 1 : 0;
    if (!isFinished(job)) {
      running = true;
      continue;
    }
    if (fraction > 0) {
      gramsAdded = true;
      if (job.filamentUsed <= 0) {
        // Nothing was used: adds nothing.
      } else if (job.weightTotal === null || job.filamentTotal === null) gramsKnown = false;
      else grams += job.weightTotal * Math.min(1, job.filamentUsed / job.filamentTotal) * fraction;
    }
    if (job.end! >= dayStart) {
      total += 1;
      if (job.status === 'completed') ok += 1;
    }
  }
  const hours = buckets.reduce((a, b) => a + b, 0);
  const answered = histories.length;
  const elapsed = (readAt - midnight) / 1000;
  // A reading taken at midnight itself has no elapsed time to divide by: load unknown.
  const load = elapsed > 0 && answered > 0 ? Math.min(1, (hours * 3600) / (elapsed * answered)) : null;
  return {
    hours,
    grams: gramsKnown && !(running && !gramsAdded) ? grams : null,
    ok,
    total,
    buckets,
    midnight,
    readAt,
    load,
    printers: answered,
    answered,
    asked,
  };
}

/** Height of an hour's bar in percent: hours over answering printers, at most 100, to 0.1. */
export const barPercent = (hours: number, printers: number) => (printers > 0 ? Math.round(Math.min(1, hours / printers) * 1000) / 10 : 0);

export interface PassMark {
  key: string;
  startedAt: number;
  askedAll: boolean;
}

export const PASS_INTERVAL_MS = 5 * 60_000;
const PASS_SKIP_MS = 4 * 60_000 + 55_000;

/** A pass is skipped after one with the same key that asked every printer less than 4 min 55 s ago. */
export const skipsPass = (previous: PassMark | null, key: string, now: number) =>
  previous !== null && previous.key === key && previous.askedAll && now - previous.startedAt < PASS_SKIP_MS;

/** The result to show: nobody answered keeps the same day's previous figures; another day's never shows. */
export function mergeToday(previous: TodayResult | null, next: TodayResult): TodayResult {
  if (next.answered > 0) return next;
  if (previous && previous.midnight === next.midnight) return { ...previous, answered: 0, asked: next.asked };
  return next;
}

export const visibleToday = (result: TodayResult | null, midnight: number) => (result && result.midnight === midnight ? result : null);

/** Local midnight (ms) of the day holding `now`. */
export const todayMidnight = (now: number) => localMidnight(now).getTime();
