import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildGrid, type ToolCalibration } from './calibration';
import { INITIAL_MEMORY, nextPollDelay, POSITION_QUERY, readPositionSample, startPositionSampler, type SamplerMemory } from './sampler';

const XS = [80, 140, 200, 260, 320];
const YS = [60, 120, 180, 240, 300];
const sample = (x: number, y: number) => ({ machine: { x, y }, image: { x: 100 + 2 * x, y: 20 + 2 * y } });
const tool: ToolCalibration = { samples: YS.flatMap((y) => XS.map((x) => sample(x, y))), validation: [sample(110, 90), sample(230, 150), sample(290, 270), sample(170, 210)] };
const grid = buildGrid(tool, { width: 1280, height: 720 })!;

function answer(eventtime: number, fields: { x?: number; y?: number; v?: number; extruder?: string; c0?: string; c1?: string; homed?: string; state?: string } = {}) {
  return {
    eventtime,
    status: {
      webhooks: { state: fields.state ?? 'ready' },
      toolhead: { homed_axes: fields.homed ?? 'xyz', extruder: fields.extruder ?? 'extruder' },
      motion_report: { live_position: [fields.x ?? 200, fields.y ?? 180, 10, 0], live_velocity: fields.v ?? 0 },
      dual_carriage: { carriage_0: fields.c0 ?? 'PRIMARY', carriage_1: fields.c1 ?? 'INACTIVE' },
    },
  };
}

function play(readings: [unknown, number][], toolIndex: 0 | 1 = 0) {
  let memory: SamplerMemory = INITIAL_MEMORY;
  return readings.map(([reading, now]) => {
    const read = readPositionSample(reading, memory, toolIndex, grid, now);
    memory = read.memory;
    return `${read.sample.state}${read.sample.state === 'ready' ? read.sample.counter : ''}`;
  });
}

describe('position sampling', () => {
  it('waits a second of stillness before ready, restarting when the head moves', () => {
    expect(
      play([
        [answer(1, { v: 50 }), 0],
        [answer(2), 100],
        [answer(3), 600],
        [answer(4), 1100],
        [answer(5, { x: 200.5 }), 1200],
        [answer(6, { x: 200.5 }), 2300],
        [answer(7, { x: 200.5 }), 2400],
      ]),
    ).toEqual(['moving', 'waiting', 'waiting', 'ready1', 'waiting', 'ready2', 'ready3']);
  });

  it.each([
    ['a stale eventtime', [answer(5), 0], [answer(5), 100], 'unavailable'],
    ['unhomed axes', [answer(1), 0], [answer(2, { homed: 'z' }), 100], 'unavailable'],
    ['Klipper not ready', [answer(1), 0], [answer(2, { state: 'shutdown' }), 100], 'unavailable'],
    ['another active extruder', [answer(1), 0], [answer(2, { extruder: 'extruder1' }), 100], 'inactive'],
    ['the carriage not primary', [answer(1), 0], [answer(2, { c0: 'INACTIVE', c1: 'PRIMARY' }), 100], 'inactive'],
    ['half a cell outside the grid', [answer(1), 0], [answer(2, { x: 50 }), 100], 'estimated'],
    ['two cells outside the grid', [answer(1), 0], [answer(2, { x: -40 }), 100], 'outside'],
    ['a failed poll', [answer(1), 0], [null, 100], 'unavailable'],
  ] as const)('reads %s', (_, first, second, state) => {
    expect(play([first as [unknown, number], second as [unknown, number]])[1]).toBe(state);
  });

  it('follows the second tool on its own carriage', () => {
    expect(play([[answer(1, { extruder: 'extruder1', c0: 'INACTIVE', c1: 'PRIMARY' }), 0]], 1)).toEqual(['waiting']);
  });

  it('polls again after 100 ms less the request time, or 500 ms after a failure', () => {
    expect([nextPollDelay(true, 30), nextPollDelay(true, 95), nextPollDelay(false, 10)]).toEqual([70, 16, 500]);
  });
});

describe('position sampler', () => {
  afterEach(() => vi.useRealTimers());

  it('polls every 100 ms, backs off after a failure and stops', async () => {
    vi.useFakeTimers();
    let eventtime = 0;
    let fail = false;
    const fetch = vi.fn(async () => (fail ? new Response('', { status: 502 }) : new Response(JSON.stringify({ result: answer(++eventtime) }))));
    const states: string[] = [];
    const stop = startPositionSampler({ fetch }, 0, grid, (item) => states.push(item.state));
    await vi.advanceTimersByTimeAsync(1150);
    expect(fetch).toHaveBeenCalledWith(POSITION_QUERY, expect.objectContaining({ signal: expect.any(AbortSignal) }));
    expect(fetch.mock.calls.length).toBeGreaterThanOrEqual(11);
    expect(states).toContain('ready');
    fail = true;
    const before = fetch.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetch.mock.calls.length - before).toBeLessThanOrEqual(3);
    expect(states.at(-1)).toBe('unavailable');
    stop();
    const stoppedAt = fetch.mock.calls.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(fetch.mock.calls.length).toBe(stoppedAt);
  });
});
