import { describe, expect, it, vi } from 'vitest';
import { advance, bottomOf, canRestart, newGame, NOZZLE_R, pause, press, RUNNER_HEIGHT, score, step, STEP_S, type Game } from './runnerSim';

const best = () => ({ value: 0, save: vi.fn() });
const run = (game: Game, seconds: number, b = best()) => {
  for (let t = 0; t < seconds; t += STEP_S) step(game, STEP_S, b);
};
const started = (seed: number) => press(newGame(560, RUNNER_HEIGHT, seed), () => 0);

describe('extruder runner', () => {
  it.each([1, 7, 42, 1234])('passes the first gate at mid-height without input (seed %d)', (seed) => {
    const game = started(seed);
    const middle = game.y;
    const [top, bottom] = game.obstacles.filter((o) => o.x === game.nozzleX + 170);
    expect(bottom!.y - (top!.y + top!.h)).toBe(112);
    expect((bottom!.y + top!.y + top!.h) / 2).toBe(middle);
    while (top!.x + top!.w > game.nozzleX - 8) step(game, STEP_S, best());
    expect(game.phase).toBe('running');
    expect(game.y).toBeCloseTo(middle, 5);
  });

  it('holds the nozzle 6 px above the bottom with the down key, the trail following', () => {
    const game = started(3);
    game.obstacles = [];
    game.spawnAt = 1e9;
    game.keyDir = 1;
    run(game, 1);
    expect(game.y).toBe(bottomOf(game) - NOZZLE_R);
    expect(game.trail.at(-1)!.y).toBe(game.y);
  });

  it('ends on running out of filament without shake or sparks', () => {
    const game = started(5);
    game.obstacles = [];
    game.spawnAt = 1e9;
    game.filament = 0.001;
    run(game, 0.2);
    expect(game).toMatchObject({ phase: 'over', end: 'runout', shake: 0 });
    expect(game.sparks).toEqual([]);
  });

  it('scores near misses 20, 40, … up to 100 within 2.5 s of each other', () => {
    const game = started(9);
    game.obstacles = [];
    game.spools = [];
    game.spawnAt = 1e9;
    game.filament = 1;
    for (let i = 0; i < 6; i += 1) {
      game.obstacles.push({ kind: 'blob', x: game.nozzleX + 40 + i * 60, y: game.y + NOZZLE_R + 5, w: 20, h: 20, fromTop: false, clearance: Infinity, judged: false, look: 0 });
    }
    const bonuses: number[] = [];
    let last = 0;
    for (let t = 0; t < 3 && bonuses.length < 6; t += STEP_S) {
      step(game, STEP_S, best());
      if (game.bonus !== last) {
        bonuses.push(game.bonus - last);
        last = game.bonus;
      }
    }
    expect(bonuses).toEqual([20, 40, 60, 80, 100, 100]);
    expect(game.phase).toBe('running');
  });

  it('locks a restart for 0.45 s after a crash, and stores a new best', () => {
    const b = best();
    const game = started(11);
    game.distance = 100;
    game.obstacles = [{ kind: 'part', x: game.nozzleX + 5, y: 0, w: 30, h: 300, fromTop: true, clearance: Infinity, judged: false, look: 0 }];
    step(game, STEP_S, b);
    expect(game).toMatchObject({ phase: 'over', end: 'part', shake: 1 });
    expect(game.sparks).toHaveLength(26);
    run(game, 0.3, b);
    expect(canRestart(game)).toBe(false);
    expect(press(game, () => 99)).toBe(game);
    run(game, 0.2, b);
    const next = press(game, () => 99);
    expect(next).not.toBe(game);
    expect(next).toMatchObject({ phase: 'running', time: 0, distance: 0, end: null });
    expect(b.save).toHaveBeenCalledWith(score(game));
  });

  it('pauses a running game on blur, and a press resumes it', () => {
    const game = started(2);
    pause(game);
    expect(game.phase).toBe('paused');
    const distance = game.distance;
    run(game, 0.5);
    expect(game.distance).toBe(distance);
    expect(press(game, () => 1).phase).toBe('running');
  });

  it('advances a frame by at most 0.1 s', () => {
    const game = started(4);
    advance(game, 5, best());
    expect(game.time).toBeCloseTo(0.1, 6);
  });

  it('plays the same game for the same seed', () => {
    const a = started(77);
    const b = started(77);
    run(a, 20);
    run(b, 20);
    expect(score(a)).toBe(score(b));
    expect(a.obstacles.map((o) => [o.kind, o.x, o.y])).toEqual(b.obstacles.map((o) => [o.kind, o.x, o.y]));
  });
});
