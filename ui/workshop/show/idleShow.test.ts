import { describe, expect, it } from 'vitest';
import { IdleShow, showRandom, toyPlacement, type ShownToy } from './idleShow';

const printers = (n: number, busy: ReadonlySet<string> = new Set()) => Array.from({ length: n }, (_, i) => ({ id: `p${i}`, free: !busy.has(`p${i}`) }));

/** Runs a show at 30 steps a second and answers every step's toys. */
function run(seed: number, n: number, seconds: number, busyAt: (t: number) => ReadonlySet<string> = () => new Set()): ShownToy[][] {
  const show = new IdleShow(seed);
  const frames: ShownToy[][] = [];
  for (let step = 0; step <= seconds * 30; step++) frames.push(show.step(printers(n, busyAt(step / 30)), step / 30));
  return frames;
}

describe('idle show', () => {
  const frames = run(1_765_700_000_123, 20, 600);

  it('keeps twenty idle printers to seven toys at most, yet plays many', () => {
    expect(Math.max(...frames.map((f) => f.length))).toBeLessThanOrEqual(7);
    expect(Math.max(...frames.map((f) => f.length))).toBeGreaterThanOrEqual(5);
    expect(frames[0]).toEqual([]);
    const started = new Set(frames.flat().map((t) => `${t.id}:${t.toy}`));
    expect(started.size).toBeGreaterThan(20);
  });

  it('never shows the same toy on two neighbours, nor the same toy twice in a row', () => {
    for (const frame of frames) {
      const byIndex = new Map(frame.map((t) => [Number(t.id.slice(1)), t.toy]));
      for (const [i, toy] of byIndex) expect(byIndex.get(i + 1)).not.toBe(toy);
    }
    const sequences = new Map<string, string[]>();
    for (const t of frames.flat()) {
      const list = sequences.get(t.id) ?? [];
      if (list[list.length - 1] !== t.toy) list.push(t.toy);
      sequences.set(t.id, list);
    }
    for (const list of sequences.values()) for (let i = 1; i < list.length; i++) expect(list[i]).not.toBe(list[i - 1]);
  });

  it('plays the same show for the same seed and another for another seed', () => {
    expect(run(1_765_700_000_123, 20, 120)).toEqual(frames.slice(0, 120 * 30 + 1));
    expect(run(42, 20, 120)).not.toEqual(frames.slice(0, 120 * 30 + 1));
  });

  it('runs each toy through printing, standing and leaving', () => {
    const one = frames.map((f) => f.find((t) => t.id === 'p3')).filter((t) => t !== undefined);
    const progress = one.map((t) => t.progress);
    expect(progress[0]).toBeLessThan(0.01);
    expect(progress.every((p, i) => i === 0 || p >= progress[i - 1]! || p < 0.01)).toBe(true);
    expect(one.some((t) => t.progress === 1 && t.leaving === 0)).toBe(true);
    expect(one.some((t) => t.leaving > 0.5)).toBe(true);
  });

  it('takes the toy away at once from a printer that starts printing', () => {
    const first = frames.findIndex((f) => f.some((t) => t.id === 'p5' && t.progress > 0.2 && t.progress < 0.8));
    expect(first).toBeGreaterThan(0);
    const startsAt = first / 30;
    const busy = run(1_765_700_000_123, 20, startsAt + 5, (t) => (t >= startsAt ? new Set(['p5']) : new Set()));
    expect(busy[first - 1]!.some((t) => t.id === 'p5')).toBe(true);
    for (const frame of busy.slice(first)) expect(frame.some((t) => t.id === 'p5')).toBe(false);
  });

  it('a show never exceeds a third of a small workshop', () => {
    for (const n of [1, 2, 3, 4, 7]) {
      const cap = Math.ceil(n / 3);
      expect(Math.max(...run(7, n, 300).map((f) => f.length))).toBeLessThanOrEqual(cap);
    }
  });
});

describe('show randomness and placement', () => {
  it('draws numbers in 0..1 that depend on every input', () => {
    const base = showRandom(5, 'a', 0, 10, 1);
    expect(base).toBeGreaterThanOrEqual(0);
    expect(base).toBeLessThan(1);
    for (const other of [showRandom(6, 'a', 0, 10, 1), showRandom(5, 'b', 0, 10, 1), showRandom(5, 'a', 1, 10, 1), showRandom(5, 'a', 0, 11, 1), showRandom(5, 'a', 0, 10, 2)])
      expect(other).not.toBe(base);
    expect(showRandom(5, 'a', 0, 10.9, 1)).toBe(base);
  });

  it.each([
    [1, 0, { x: 0.125, lift: 0, scale: 1 }],
    [-1, 0.5, { x: -0.125, lift: 0.16, scale: 0.5 }],
    [1, 1, { x: 0.125, lift: 0, scale: 0 }],
  ])('places a toy toward %d at leaving share %d', (side, leaving, expected) => {
    const got = toyPlacement(side, leaving);
    expect(got.x).toBeCloseTo(expected.x, 6);
    expect(got.lift).toBeCloseTo(expected.lift, 6);
    expect(got.scale).toBeCloseTo(expected.scale, 6);
  });
});
