import { describe, expect, it } from 'vitest';
import { calendarGrid, calendarLevel, calendarMove, dayBuckets, dayFraction, filterJobs, historyStats, successTrend, topFiles, type JobFacts } from './historyStats';

// Wednesday 10 June 2026, 12:00 local time.
const NOW = new Date(2026, 5, 10, 12, 0, 0).getTime();
const at = (day: number, hour: number, minute = 0) => new Date(2026, 5, day, hour, minute).getTime() / 1000;
const job = (id: string, start: number, status = 'completed', filename = 'cube.gcode'): JobFacts => ({
  jobId: id,
  filename,
  status,
  startTime: start,
  printDuration: 600,
  filamentUsed: 1000,
});

describe('history aggregation', () => {
  it('splits days at local midnight and counts outcomes', () => {
    const buckets = dayBuckets([job('a', at(9, 23, 59)), job('b', at(10, 0, 1), 'cancelled'), job('c', at(10, 8), 'in_progress'), job('d', 0)]);
    expect(buckets.map((bucket) => [bucket.dateKey, bucket.prints, bucket.completed, bucket.failed, bucket.inProgress])).toEqual([
      ['2026-06-09', 1, 1, 0, 0],
      ['2026-06-10', 2, 0, 1, 1],
    ]);
  });

  it('lays out 17 weeks from Monday, empty after today', () => {
    const grid = calendarGrid([], NOW);
    expect(grid).toHaveLength(17);
    expect(new Date(grid[0]![0]!.dateMs).getDay()).toBe(1);
    expect(grid[16]![2]!.dateKey).toBe('2026-06-10');
    expect(grid[16]![3]).toBeNull();
    expect([0, 1, 2, 3, 4].map((prints) => calendarLevel(prints, 4))).toEqual([0, 1, 2, 3, 4]);
    expect(calendarLevel(3, 0)).toBe(0);
  });

  it.each([
    // Wednesday of the last week is today: cells after it are empty, so moves skip or stop.
    [{ week: 16, row: 2 }, 'ArrowRight', { week: 16, row: 2 }],
    [{ week: 16, row: 2 }, 'ArrowDown', { week: 16, row: 2 }],
    [{ week: 15, row: 5 }, 'ArrowRight', { week: 15, row: 5 }],
    [{ week: 15, row: 1 }, 'ArrowRight', { week: 16, row: 1 }],
    [{ week: 0, row: 0 }, 'ArrowLeft', { week: 0, row: 0 }],
    [{ week: 0, row: 0 }, 'ArrowUp', { week: 0, row: 0 }],
    [{ week: 3, row: 6 }, 'ArrowDown', { week: 3, row: 6 }],
    [{ week: 3, row: 6 }, 'ArrowUp', { week: 3, row: 5 }],
    [{ week: 3, row: 6 }, 'ArrowLeft', { week: 2, row: 6 }],
    [{ week: 3, row: 6 }, 'Tab', null],
  ])('moves in the calendar from %j by %s', (from, key, to) => expect(calendarMove(calendarGrid([], NOW), from, key)).toEqual(to));

  it('places a start within its local day', () => {
    expect([at(10, 0), at(10, 6), at(10, 18, 30), at(9, 23, 59)].map((start) => Math.round(dayFraction(start) * 1440))).toEqual([0, 360, 1110, 1439]);
  });

  it('sums statistics with the 30-day delta and cost', () => {
    const jobs = [job('a', at(8, 10)), job('b', at(8, 11)), job('c', at(8, 12)), job('d', at(8, 13), 'cancelled'), job('e', new Date(2026, 3, 20).getTime() / 1000)];
    const stats = historyStats(dayBuckets(jobs), NOW, 2000);
    expect(stats).toMatchObject({ prints: 5, printsDelta: 300, successRate: 0.8, printTimeSec: 3000, activeDays: 2 });
    expect(stats.filamentG).toBeCloseTo(14.9);
    expect(stats.cost).toBeCloseTo(29.8);
    expect(historyStats([], NOW, null)).toMatchObject({ prints: 0, successRate: 0, activeDays: 0, printsDelta: null, cost: null });
  });

  it('draws the trend through gaps and ranks files', () => {
    const trend = successTrend(dayBuckets([job('a', at(1, 10)), job('b', at(5, 10)), job('c', at(5, 11), 'error')]), NOW);
    expect(trend.values.slice(0, 5)).toEqual([1, 1, 1, 1, 1]);
    expect(trend.values.at(-1)).toBe(0.5);
    expect(trend.average).toBe(0.75);
    expect(
      topFiles([job('1', 1, 'completed', 'b'), job('2', 1, 'completed', 'a'), job('3', 1, 'completed', 'a'), job('4', 1, 'completed', 'b'), job('5', 1, 'completed', 'c')]),
    ).toEqual([
      { filename: 'b', count: 2 },
      { filename: 'a', count: 2 },
      { filename: 'c', count: 1 },
    ]);
  });

  it('filters by name and outcome; in-progress jobs count as not successful', () => {
    const jobs = [job('a', 1, 'completed', 'Cube.gcode'), job('b', 1, 'in_progress', 'cube2.gcode'), job('c', 1, 'error', 'ring.gcode')];
    expect(filterJobs(jobs, 'CUBE', 'all').map((item) => item.jobId)).toEqual(['a', 'b']);
    expect(filterJobs(jobs, '', 'failed').map((item) => item.jobId)).toEqual(['b', 'c']);
    expect(filterJobs(jobs, '', 'completed').map((item) => item.jobId)).toEqual(['a']);
  });
});
