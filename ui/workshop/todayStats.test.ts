import { afterEach, describe, expect, it, vi } from 'vitest';
import { barPercent, hourStarts, todayMidnight, mergeToday, readTodayJob, skipsPass, todayFigures, visibleToday, type TodayJob } from './todayStats';

const midnight = new Date(2026, 4, 12).getTime();
const at = (hour: number, minute = 0) => new Date(2026, 4, 12, hour, minute).getTime() / 1000;
const job = (extra: Partial<TodayJob>): TodayJob => ({
  id: '1',
  file: 'a.gcode',
  status: 'completed',
  start: at(1),
  end: at(2),
  totalDuration: 3600,
  printDuration: 3600,
  filamentUsed: 1000,
  filamentTotal: 1000,
  weightTotal: 30,
  ...extra,
});

afterEach(() => vi.unstubAllEnvs());

describe('today figures', () => {
  it('splits a 23:00–01:00 job at half print share: 0.5 h in hour 0 and half its grams', () => {
    const night = job({ start: at(-1), end: at(1), totalDuration: 7200, printDuration: 3600 });
    const result = todayFigures([[night]], 1, midnight, midnight + 2 * 3600_000);
    expect(result.buckets[0]).toBeCloseTo(0.5, 9);
    expect(result.buckets.slice(1).every((b) => b === 0)).toBe(true);
    expect(result.hours).toBeCloseTo(0.5, 9);
    expect(result.grams).toBeCloseTo(15, 9);
    expect([result.ok, result.total]).toEqual([1, 1]);
  });

  it('reads a job that runs on to start plus its longer duration, with grams unknown while only it runs', () => {
    const running = job({ status: 'in_progress', start: at(10), end: null, totalDuration: 1800, printDuration: 900 });
    const result = todayFigures([[running]], 1, midnight, at(10, 30) * 1000);
    expect(result.buckets[10]).toBeCloseTo(0.25, 9);
    expect(result.grams).toBeNull();
    expect(result.total).toBe(0);
  });

  it.each<[string, TodayJob[], number | null]>([
    ['no filament used adds 0', [job({ filamentUsed: 0, weightTotal: null })], 0],
    ['missing metadata makes grams unknown', [job({ weightTotal: null })], null],
    ['used above the file total is capped at the file weight', [job({ filamentUsed: 2000 })], 30],
    ['a finished job beside a running one keeps grams', [job({}), job({ status: 'in_progress', end: null, start: at(3) })], 30],
    ['yesterday-only jobs add nothing', [job({ start: at(-5), end: at(-4) })], 0],
  ])('grams: %s', (_, jobs, grams) => {
    const result = todayFigures([jobs], 1, midnight, at(12) * 1000);
    if (grams === null) expect(result.grams).toBeNull();
    else expect(result.grams).toBeCloseTo(grams, 9);
  });

  it('counts runs that ended today, clean ones apart, and skips jobs of tomorrow', () => {
    const jobs = [job({}), job({ status: 'cancelled' }), job({ start: at(-3), end: at(-2) }), job({ start: at(25), end: at(26) })];
    const result = todayFigures([jobs], 1, midnight, at(12) * 1000);
    expect([result.ok, result.total]).toEqual([1, 2]);
    expect(result.hours).toBeCloseTo(2, 9);
  });

  it('takes the load over answering printers only and leaves it unknown for a reading at midnight itself', () => {
    const answered = todayFigures([[job({ start: at(0), end: at(2), totalDuration: 7200, printDuration: 7200 })]], 3, midnight, at(4) * 1000);
    expect(answered.load).toBeCloseTo(0.5, 9);
    expect([answered.answered, answered.asked]).toEqual([1, 3]);
    const atMidnight = todayFigures([[job({ start: at(-2), end: at(0) })]], 1, midnight, midnight);
    expect(atMidnight.load).toBeNull();
    expect(Number.isFinite(atMidnight.hours)).toBe(true);
  });

  it('keeps 24 buckets on a day with a clock change', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const change = new Date(2026, 2, 29).getTime();
    const starts = hourStarts(change);
    expect(starts).toHaveLength(25);
    expect(starts[24]! - starts[0]!).toBe(23 * 3600_000);
    expect(todayFigures([[]], 1, change, change + 3600_000).buckets).toHaveLength(24);
    expect(new Set(starts).size).toBeGreaterThanOrEqual(24);
  });

  it('reads history jobs defensively', () => {
    expect(readTodayJob({ start_time: 0 })).toBeNull();
    expect(readTodayJob(null)).toBeNull();
    expect(readTodayJob({ job_id: 'x', start_time: 5, end_time: 0, filament_used: 'lots', metadata: { filament_total: 10, filament_weight_total: -1 } })).toMatchObject({
      id: 'x',
      start: 5,
      end: null,
      filamentUsed: 0,
      filamentTotal: 10,
      weightTotal: null,
    });
  });
});

describe('today passes and results', () => {
  it.each([
    ['same key, asked all, 4 min ago', { key: 'k', startedAt: 0, askedAll: true }, 'k', 240_000, true],
    ['same key, 4 min 55 s ago', { key: 'k', startedAt: 0, askedAll: true }, 'k', 295_000, false],
    ['another key', { key: 'k', startedAt: 0, askedAll: true }, 'j', 1000, false],
    ['did not ask all', { key: 'k', startedAt: 0, askedAll: false }, 'k', 1000, false],
    ['no previous pass', null, 'k', 0, false],
  ])('skip: %s', (_, previous, key, now, skips) => {
    expect(skipsPass(previous, key, now)).toBe(skips);
  });

  it('keeps the same day when nobody answered, never shows another day', () => {
    const earlier = todayFigures([[job({})]], 2, midnight, at(5) * 1000);
    const silent = todayFigures([], 2, midnight, at(6) * 1000);
    expect(mergeToday(earlier, silent)).toMatchObject({ hours: earlier.hours, printers: 1, answered: 0, asked: 2 });
    const nextDay = todayMidnight(midnight + 25 * 3600_000);
    expect(visibleToday(earlier, nextDay)).toBeNull();
    expect(mergeToday(earlier, todayFigures([], 2, nextDay, nextDay + 1000)).hours).toBe(0);
  });

  it.each([
    [1, 2, 50],
    [3, 2, 100],
    [1 / 3, 1, 33.3],
    [1, 0, 0],
  ])('bar of %d h over %d printers is %d %%', (hours, printers, percent) => {
    expect(barPercent(hours, printers)).toBe(percent);
  });
});
