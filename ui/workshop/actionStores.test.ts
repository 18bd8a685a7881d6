import { describe, expect, it, vi } from 'vitest';
import type { RecentJob } from '../services/printers/printerCommands';
import { CancelledFiles, HistoryCache, Journal } from './actionStores';

const clock = () => {
  let now = 1_000_000;
  return { now: () => now, advance: (ms: number) => (now += ms) };
};
const job = (filename: string, exists = true): RecentJob => ({ filename, status: 'cancelled', endedAt: 1, exists });

describe('remembered cancelled files', () => {
  it.each<[string, [string, number][], string | null]>([
    ['kept for 29 minutes', [['idle', 29]], 'a.gcode'],
    ['gone after 30 minutes', [['idle', 30]], null],
    [
      'kept while printing before it rested (the cancel not seen yet)',
      [
        ['printing', 1],
        ['idle', 1],
      ],
      'a.gcode',
    ],
    [
      'dropped when it works again after resting',
      [
        ['idle', 1],
        ['printing', 1],
      ],
      null,
    ],
    [
      'dropped when paused after resting out of production',
      [
        ['not_participating', 1],
        ['paused', 1],
      ],
      null,
    ],
  ])('%s', (_, steps, file) => {
    const time = clock();
    const files = new CancelledFiles(time.now);
    files.remember('p1', 'a.gcode');
    for (const [state, minutes] of steps) {
      time.advance(minutes * 60_000);
      files.observe([['p1', state]]);
    }
    expect(files.fileOf('p1')).toBe(file);
  });

  it('tells its listeners of changes', () => {
    const files = new CancelledFiles();
    const listener = vi.fn();
    files.subscribe(listener);
    files.remember('p1', 'a.gcode');
    files.observe([['p1', 'idle']]);
    files.observe([['p1', 'idle']]);
    files.forget('p1');
    expect(listener).toHaveBeenCalledTimes(3);
  });
});

describe('history cache', () => {
  it('shares one read, keeps it 5 minutes and reads again after', async () => {
    const time = clock();
    const cache = new HistoryCache(time.now);
    const reader = vi.fn(async () => [job('a.gcode'), job('b.gcode', false)]);
    const [one, two] = await Promise.all([cache.read('p1', reader), cache.read('p1', reader)]);
    expect(one).toBe(two);
    expect(one?.hasFile).toBe(true);
    time.advance(4 * 60_000);
    await cache.read('p1', reader);
    expect(reader).toHaveBeenCalledTimes(1);
    time.advance(60_000);
    await cache.read('p1', reader);
    expect(reader).toHaveBeenCalledTimes(2);
  });

  it('drops a working printer and never stores an answer begun before it worked', async () => {
    const cache = new HistoryCache();
    let answer!: (jobs: RecentJob[]) => void;
    const late = cache.read('p1', () => new Promise((resolve) => (answer = resolve)));
    cache.observe([['p1', 'printing']]);
    answer([job('a.gcode')]);
    expect((await late)?.hasFile).toBe(true);
    expect(cache.get('p1')).toBeNull();
    await cache.read('p1', async () => [job('gone.gcode', false)]);
    expect(cache.get('p1')?.hasFile).toBe(false);
    cache.observe([['p1', 'paused']]);
    expect(cache.get('p1')).toBeNull();
  });

  it('stores nothing when the printer gave no history', async () => {
    const cache = new HistoryCache();
    expect(await cache.read('p1', async () => undefined)).toBeNull();
    expect(cache.get('p1')).toBeNull();
  });
});

describe('command journal', () => {
  it('keeps ten entries per printer newest first with ids shared by all printers', () => {
    const journal = new Journal();
    for (let i = 0; i < 12; i += 1) journal.start('p1', `c${i}`);
    const other = journal.start('p2', 'x');
    expect(journal.entries('p1').map((e) => e.label)).toEqual(['c11', 'c10', 'c9', 'c8', 'c7', 'c6', 'c5', 'c4', 'c3', 'c2']);
    expect(other).toBe(13);
  });

  it('ends only a running entry and counts a printer recently commanded for 10 s after', () => {
    const time = clock();
    const journal = new Journal(time.now);
    const id = journal.start('p1', 'G28');
    expect(journal.recentlyCommanded('p1')).toBe(true);
    time.advance(1500);
    journal.end(id, 'done');
    journal.end(id, 'refused', 'late');
    expect(journal.entries('p1')[0]).toMatchObject({ phase: 'done', note: null, endedAt: time.now(), startedAt: time.now() - 1500 });
    time.advance(9_999);
    expect(journal.recentlyCommanded('p1')).toBe(true);
    time.advance(1);
    expect(journal.recentlyCommanded('p1')).toBe(false);
    expect(journal.recentlyCommanded('p2')).toBe(false);
  });
});
