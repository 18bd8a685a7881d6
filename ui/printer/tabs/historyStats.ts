// Job history aggregation: day buckets, the 17-week calendar, statistics,
// the success trend, top files and the list filter.
import { filamentCost, GRAMS_PER_MM } from '../../services/production/filamentCost';
import { searchJobs } from '../../services/recordings/history';

/** What the statistics read of a history job. */
export interface JobFacts {
  jobId: string;
  filename: string;
  status: string;
  startTime: number;
  printDuration: number;
  filamentUsed: number;
}
export interface DayBucket<J extends JobFacts = JobFacts> {
  dateKey: string;
  dateMs: number;
  prints: number;
  completed: number;
  failed: number;
  inProgress: number;
  printSec: number;
  filamentMm: number;
  jobs: J[];
}

const DAY_MS = 86400000;
export const WEEKS = 17;

const two = (value: number) => String(value).padStart(2, '0');
const midnight = (ms: number) => {
  const date = new Date(ms);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
};
export const dateKeyOf = (ms: number) => {
  const date = new Date(ms);
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
};
const addDays = (ms: number, days: number) => {
  const date = new Date(ms);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days).getTime();
};
const emptyBucket = <J extends JobFacts>(dateMs: number): DayBucket<J> => ({
  dateKey: dateKeyOf(dateMs),
  dateMs,
  prints: 0,
  completed: 0,
  failed: 0,
  inProgress: 0,
  printSec: 0,
  filamentMm: 0,
  jobs: [],
});

export function dayBuckets<J extends JobFacts>(jobs: readonly J[]): DayBucket<J>[] {
  const byKey = new Map<string, DayBucket<J>>();
  for (const job of jobs) {
    if (!job.startTime) continue;
    const dateMs = midnight(job.startTime * 1000);
    const key = dateKeyOf(dateMs);
    const bucket = byKey.get(key) ?? emptyBucket<J>(dateMs);
    bucket.prints += 1;
    if (job.status === 'completed') bucket.completed += 1;
    else if (job.status === 'in_progress') bucket.inProgress += 1;
    else bucket.failed += 1;
    bucket.printSec += job.printDuration || 0;
    bucket.filamentMm += job.filamentUsed || 0;
    bucket.jobs.push(job);
    byKey.set(key, bucket);
  }
  return [...byKey.values()].sort((a, b) => a.dateMs - b.dateMs);
}

/** 17 columns of 7 days ending with this week; null after today. */
export function calendarGrid<J extends JobFacts>(buckets: readonly DayBucket<J>[], now: number): (DayBucket<J> | null)[][] {
  const today = midnight(now);
  const weekday = (new Date(today).getDay() + 6) % 7;
  const first = addDays(today, -(weekday + (WEEKS - 1) * 7));
  const byKey = new Map(buckets.map((bucket) => [bucket.dateKey, bucket]));
  return Array.from({ length: WEEKS }, (_, week) =>
    Array.from({ length: 7 }, (_, row) => {
      const day = addDays(first, week * 7 + row);
      return day > today ? null : (byKey.get(dateKeyOf(day)) ?? emptyBucket<J>(day));
    }),
  );
}

export function calendarLevel(prints: number, maxPrints: number): number {
  if (!prints || !maxPrints) return 0;
  const ratio = prints / maxPrints;
  return ratio <= 0.25 ? 1 : ratio <= 0.5 ? 2 : ratio <= 0.75 ? 3 : 4;
}
export const LEVEL_COLOURS = ['rgba(255,255,255,0.04)', 'rgba(88,93,255,0.30)', 'rgba(88,93,255,0.52)', 'rgba(110,158,250,0.72)', 'rgba(142,223,248,0.92)'];

export const successRate = (completed: number, failed: number) => (completed + failed ? completed / (completed + failed) : 0);

export function historyStats(buckets: readonly DayBucket[], now: number, pricePerKg: number | null) {
  const sum = (pick: (bucket: DayBucket) => number) => buckets.reduce((total, bucket) => total + pick(bucket), 0);
  const completed = sum((bucket) => bucket.completed);
  const failed = sum((bucket) => bucket.failed);
  const filamentG = sum((bucket) => bucket.filamentMm) * GRAMS_PER_MM;
  const within = (from: number, to: number) => buckets.filter((bucket) => bucket.dateMs >= from && bucket.dateMs < to).reduce((total, bucket) => total + bucket.prints, 0);
  const recent = within(now - 30 * DAY_MS, now);
  const previous = within(now - 60 * DAY_MS, now - 30 * DAY_MS);
  return {
    prints: sum((bucket) => bucket.prints),
    printsDelta: previous ? Math.round(((recent - previous) / previous) * 100) : null,
    successRate: successRate(completed, failed),
    printTimeSec: sum((bucket) => bucket.printSec),
    filamentG,
    cost: filamentCost(filamentG, pricePerKg),
    activeDays: buckets.filter((bucket) => bucket.prints > 0).length,
  };
}

/** The last 14 days' success, oldest first; gaps repeat the previous value, a leading gap takes the first value. */
export function successTrend(buckets: readonly DayBucket[], now: number): { values: number[]; average: number | null } {
  const byKey = new Map(buckets.map((bucket) => [bucket.dateKey, bucket]));
  const raw = Array.from({ length: 14 }, (_, index) => {
    const bucket = byKey.get(dateKeyOf(addDays(midnight(now), index - 13)));
    return bucket && bucket.completed + bucket.failed ? bucket.completed / (bucket.completed + bucket.failed) : null;
  });
  const known = raw.filter((value): value is number => value !== null);
  let last = known[0] ?? 0;
  const values = raw.map((value) => (value === null ? last : (last = value)));
  return { values, average: known.length ? known.reduce((total, value) => total + value, 0) / known.length : null };
}

export function topFiles(jobs: readonly JobFacts[], limit = 5): { filename: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const job of jobs) counts.set(job.filename, (counts.get(job.filename) ?? 0) + 1);
  return [...counts.entries()]
    .map(([filename, count]) => ({ filename, count }))
    .sort((a, b) => b.count - a.count)
    .slice(0, limit);
}

export type ListFilter = 'all' | 'completed' | 'failed';
export const filterJobs = <J extends JobFacts>(jobs: readonly J[], search: string, filter: ListFilter): J[] =>
  searchJobs(jobs, search).filter((job) => filter === 'all' || (filter === 'completed' ? job.status === 'completed' : job.status !== 'completed'));

export interface CalendarCell {
  week: number;
  row: number;
}
const STEPS: Record<string, CalendarCell> = { ArrowLeft: { week: -1, row: 0 }, ArrowRight: { week: 1, row: 0 }, ArrowUp: { week: 0, row: -1 }, ArrowDown: { week: 0, row: 1 } };

/** The next existing cell from `from` in the arrow key's direction (weeks sideways, days up and down); `from` at the edge, null for other keys. */
export function calendarMove(grid: readonly (readonly unknown[])[], from: CalendarCell, key: string): CalendarCell | null {
  const step = STEPS[key];
  if (!step) return null;
  for (let week = from.week + step.week, row = from.row + step.row; week >= 0 && week < grid.length && row >= 0 && row < 7; week += step.week, row += step.row)
    if (grid[week]?.[row]) return { week, row };
  return from;
}

/** Where in its local day a start time lies, 0 at midnight to 1. */
export function dayFraction(startTime: number): number {
  const date = new Date(startTime * 1000);
  return (date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds()) / 86400;
}
