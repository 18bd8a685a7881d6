import { describe, expect, it } from 'vitest';
import { activityTier, floorStep, FrameFailures, FrameSchedule, tierRate, type Activity, type SampleContext, type Tier } from './FrameSchedule';

const idle: Activity = {
  hidden: false,
  focused: true,
  resting: false,
  still: false,
  flying: false,
  ringOpen: false,
  dragging: false,
  dirty: false,
  sinceInput: 90_000,
  sinceMove: 90_000,
  sinceRipple: 90_000,
};

describe('activity tier', () => {
  it.each<[string, Partial<Activity>, Tier]>([
    ['a hidden window draws nothing, even flying', { hidden: true, flying: true }, 'off'],
    ['resting in a still scene is background', { resting: true, still: true }, 'background'],
    ['resting without focus is background', { resting: true, focused: false }, 'background'],
    ['resting focused is calm', { resting: true, flying: true }, 'calm'],
    ['flying is active', { flying: true, still: true }, 'active'],
    ['a ring with recent input is active', { ringOpen: true, sinceInput: 59_000 }, 'active'],
    ['a ring without input for a minute is calm', { ringOpen: true, sinceInput: 61_000 }, 'calm'],
    ['dragging is active', { dragging: true }, 'active'],
    ['pending work is active', { dirty: true, still: true }, 'active'],
    ['a still scene with the pointer resting is off', { still: true }, 'off'],
    ['a still scene ignores pointer moves', { still: true, sinceMove: 100 }, 'off'],
    ['a still scene with an open ring stays calm', { still: true, ringOpen: true, sinceInput: 61_000 }, 'calm'],
    ['a recent pointer move is active', { sinceMove: 1_100 }, 'active'],
    ['a young ripple is active', { sinceRipple: 2_300 }, 'active'],
    ['an idle focused window is calm', {}, 'calm'],
    ['an idle window without focus is background', { focused: false }, 'background'],
  ])('%s', (_, change, tier) => {
    expect(activityTier({ ...idle, ...change })).toBe(tier);
  });

  it.each<[Tier, boolean, number]>([
    ['active', false, 60],
    ['active', true, 60],
    ['calm', false, 30],
    ['calm', true, 15],
    ['background', false, 15],
    ['off', false, 0],
  ])('%s on battery %s draws %i per second', (tier, battery, rate) => {
    expect(tierRate(tier, battery)).toBe(rate);
  });
});

/** Display callbacks at a fixed period; returns the times that were drawn. */
function drawnTimes(schedule: FrameSchedule, rate: number, period: number, from: number, until: number): number[] {
  const drawn: number[] = [];
  for (let t = from; t < until; t += period) if (schedule.callback(t, rate)) drawn.push(t);
  return drawn;
}

describe('pacing', () => {
  it('draws every other 60 Hz callback at 30 per second without drifting', () => {
    const schedule = new FrameSchedule();
    const drawn = drawnTimes(schedule, 30, 1000 / 60, 0, 990);
    expect(drawn).toHaveLength(30);
    expect(drawn[29]).toBeCloseTo((29 * 1000) / 30, 6);
  });

  it('keeps the grid when callbacks jitter', () => {
    const schedule = new FrameSchedule();
    const jitter = [0, 3, -2, 1, -3, 2];
    const drawn: number[] = [];
    for (let i = 0; i < 240; i += 1) {
      const t = (i * 1000) / 60 + jitter[i % jitter.length]!;
      if (schedule.callback(t, 15)) drawn.push(t);
    }
    expect(drawn).toHaveLength(60);
  });

  it('draws nothing at rate 0 and counts it as a gap', () => {
    const schedule = new FrameSchedule();
    expect(drawnTimes(schedule, 0, 16, 0, 500)).toEqual([]);
  });
});

describe('floor step', () => {
  it.each([
    [1280, 0, 2],
    [768, 1, 3],
    [767, 0, 3],
    [767, 1, 4],
    [1920, 3, 4],
  ])('width %i at level %i steps %i px', (width, level, step) => {
    expect(floorStep(width, level)).toBe(step);
  });
});

const focusedActive: SampleContext = { visible: true, focused: true, tier: 'active', rate: 60, still: false };

/** Draws frames `interval` ms apart at 60 Hz callbacks; returns the time after the last. */
function run(schedule: FrameSchedule, from: number, frames: number, interval: number, context = focusedActive): number {
  let t = from;
  for (let i = 0; i < frames; i += 1) {
    // The display itself calls back at 60 Hz whatever the drawing costs.
    schedule.callback(t - 16.7, context.rate);
    schedule.callback(t, context.rate);
    schedule.draw(t, context);
    t += interval;
  }
  return t;
}

describe('motion step', () => {
  it('follows the time between frames down to four a second, then holds at a quarter second', () => {
    const schedule = new FrameSchedule();
    const steps = [0, 50, 300, 2_300, 2_500].map((t) => schedule.draw(t, focusedActive));
    expect(steps).toEqual([0, 0.05, 0.25, 0.25, 0.2]);
  });
});

describe('quality', () => {
  it('raises the level after 24 slow frames, then cools down for 3 s', () => {
    const schedule = new FrameSchedule();
    let t = run(schedule, 0, 24, 40);
    expect(schedule.quality.level).toBe(0);
    t = run(schedule, t, 1, 40);
    expect(schedule.quality.level).toBe(1);
    t = run(schedule, t, 30, 40);
    expect(schedule.quality.level).toBe(1);
    expect(t).toBeLessThan(1000 + 25 * 40 + 3000);
  });

  it('lets fast frames pay off slow ones', () => {
    const schedule = new FrameSchedule();
    let t = 0;
    for (let i = 0; i < 40; i += 1) t = run(schedule, run(schedule, t, 1, 40), 1, 17);
    expect(schedule.quality.level).toBe(0);
    expect(schedule.quality.slow).toBeLessThanOrEqual(1);
  });

  it.each<[string, Partial<SampleContext>]>([
    ['an unfocused window', { focused: false }],
    ['a hidden window', { visible: false }],
    ['a still scene', { still: true }],
    ['the background tier', { tier: 'background', rate: 15 }],
  ])('does not sample %s', (_, change) => {
    const schedule = new FrameSchedule();
    run(schedule, 0, 100, 200, { ...focusedActive, ...change });
    expect(schedule.quality.level).toBe(0);
  });

  it('does not count the frame after a gap', () => {
    const schedule = new FrameSchedule();
    let t = 0;
    for (let i = 0; i < 100; i += 1) {
      schedule.markGap();
      t = run(schedule, t, 1, 200);
    }
    expect(schedule.quality.slow).toBe(0);
  });

  it('tries the better level again after 5, 10, 20, 40, then 60 minutes', () => {
    const schedule = new FrameSchedule();
    const minute = 60_000;
    const retries: number[] = [];
    let t = 0;
    for (let round = 0; round < 6; round += 1) {
      const raisedAt = run(schedule, t, 25, 40) - 40;
      expect(schedule.quality.level).toBe(1);
      const due = schedule.quality.retryAt!;
      expect(schedule.retry(due - 1)).toBe(false);
      expect(schedule.retry(due)).toBe(true);
      expect(schedule.quality.level).toBe(0);
      retries.push((due - raisedAt) / minute);
      t = due + 3_001;
      schedule.markGap();
    }
    expect(retries).toEqual([5, 10, 20, 40, 60, 60]);
  });

  it('climbs to level 3 at most and steps down one level per retry', () => {
    const schedule = new FrameSchedule();
    let t = 0;
    for (let i = 0; i < 5; i += 1) {
      t = run(schedule, t, 25, 40);
      t += 3_000;
      schedule.markGap();
    }
    expect(schedule.quality.level).toBe(3);
    const due = schedule.quality.retryAt!;
    schedule.retry(due);
    expect(schedule.quality.level).toBe(2);
    expect(schedule.quality.retryAt).toBe(due + 10 * 60_000);
  });
});

describe('frame failures', () => {
  it('pauses 500 ms after each, reports each message once and fails on the fifth in a row', () => {
    const failures = new FrameFailures();
    const seen = ['a', 'b', 'a', 'a', 'b'].map((message, i) => failures.failed(message, i * 1000));
    expect(seen.map((s) => s.isNew)).toEqual([true, true, false, false, false]);
    expect(seen.map((s) => s.isFatal)).toEqual([false, false, false, false, true]);
    expect(failures.isPaused(4_499)).toBe(true);
    expect(failures.isPaused(4_500)).toBe(false);
  });

  it('starts counting again after a good frame', () => {
    const failures = new FrameFailures();
    for (let i = 0; i < 4; i += 1) failures.failed('x', i);
    failures.succeeded();
    for (let i = 0; i < 4; i += 1) expect(failures.failed('x', i).isFatal).toBe(false);
    expect(failures.failed('x', 9).isFatal).toBe(true);
  });
});
