// Live nozzle position from the printer, mapped into the camera picture, with
// the "ready" state only after the head has stood still for a second.
import { isObj, type Obj } from '../../../services/printers/moonraker/fields';
import { readStatus } from '../../../services/printers/status';
import { mapToImage, type CalibrationGrid, type Point } from './calibration';
import type { PositionState } from './flowCheck';

export const POSITION_QUERY = '/printer/objects/query?webhooks&toolhead&motion_report&dual_carriage';
export const POSITION_TIMEOUT_MS = 2000;
export const STILL_FOR_MS = 1000;
export const MOVE_EPSILON_MM = 0.01;
export const POLL_AFTER_SUCCESS_MS = 100;
export const MIN_POLL_GAP_MS = 16;
export const POLL_AFTER_FAILURE_MS = 500;

export interface PositionSample {
  state: PositionState;
  point: Point | null;
  /** Grows with each "ready". */
  counter: number;
}

export interface SamplerMemory {
  eventtime: number;
  still: { x: number; y: number; since: number } | null;
  counter: number;
}

export const INITIAL_MEMORY: SamplerMemory = { eventtime: Number.NEGATIVE_INFINITY, still: null, counter: 0 };

const objectOf = (status: Obj, name: string): Obj | null => (isObj(status[name]) ? status[name] : null);
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** One poll answer (`result` of the object query, or null on failure) read for a tool. */
export function readPositionSample(answer: unknown, memory: SamplerMemory, tool: 0 | 1, grid: CalibrationGrid, now: number): { sample: PositionSample; memory: SamplerMemory } {
  const give = (state: PositionState, point: Point | null, next: SamplerMemory = memory) => ({ sample: { state, point, counter: next.counter }, memory: next });
  const status = isObj(answer) && isObj(answer.status) ? answer.status : null;
  const eventtime = isObj(answer) ? answer.eventtime : undefined;
  if (!status || !isNumber(eventtime) || eventtime <= memory.eventtime) return give('unavailable', null);
  const { toolhead, webhooks } = readStatus(status);
  const motion = objectOf(status, 'motion_report');
  const carriages = objectOf(status, 'dual_carriage');
  const live = motion && Array.isArray(motion.live_position) ? motion.live_position : null;
  const homed = toolhead?.homedAxes ?? '';
  const valid =
    webhooks?.state === 'ready' &&
    homed.includes('x') &&
    homed.includes('y') &&
    !!live &&
    isNumber(live[0]) &&
    isNumber(live[1]) &&
    isNumber(motion?.live_velocity) &&
    toolhead?.extruder !== undefined &&
    typeof carriages?.carriage_0 === 'string' &&
    typeof carriages.carriage_1 === 'string';
  if (!valid) return give('unavailable', null);
  const base = { ...memory, eventtime };
  const own = tool === 0 ? 'carriage_0' : 'carriage_1';
  const other = tool === 0 ? 'carriage_1' : 'carriage_0';
  if (toolhead!.extruder !== (tool === 0 ? 'extruder' : 'extruder1') || carriages![own] !== 'PRIMARY' || carriages![other] !== 'INACTIVE')
    return give('inactive', null, { ...base, still: null });
  const [x, y] = live as number[];
  const mapped = mapToImage(grid, { x, y });
  if (mapped.state === 'outside') return give('outside', null, { ...base, still: null });
  if (mapped.state === 'estimated') return give('estimated', mapped.point, { ...base, still: null });
  if (Math.abs(motion!.live_velocity as number) >= MOVE_EPSILON_MM) return give('moving', mapped.point, { ...base, still: null });
  const still = base.still;
  if (!still || Math.abs(still.x - x) > MOVE_EPSILON_MM || Math.abs(still.y - y) > MOVE_EPSILON_MM) return give('waiting', mapped.point, { ...base, still: { x, y, since: now } });
  if (now - still.since < STILL_FOR_MS) return give('waiting', mapped.point, base);
  const counted = { ...base, counter: base.counter + 1 };
  return give('ready', mapped.point, counted);
}

/** The delay before the next poll. */
export const nextPollDelay = (succeeded: boolean, tookMs: number): number => (succeeded ? Math.max(MIN_POLL_GAP_MS, POLL_AFTER_SUCCESS_MS - tookMs) : POLL_AFTER_FAILURE_MS);

export interface SamplerClient {
  fetch(path: string, init?: RequestInit): Promise<Response>;
}

/** Polls the position until stopped; `onSample` gets every reading. */
export function startPositionSampler(client: SamplerClient, tool: 0 | 1, grid: CalibrationGrid, onSample: (sample: PositionSample) => void): () => void {
  let memory = INITIAL_MEMORY;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const poll = async () => {
    const started = Date.now();
    const controller = new AbortController();
    const limit = setTimeout(() => controller.abort(), POSITION_TIMEOUT_MS);
    let answer: unknown;
    try {
      const response = await client.fetch(POSITION_QUERY, { signal: controller.signal });
      const body: unknown = response.ok ? await response.json() : null;
      answer = isObj(body) ? body.result : null;
    } catch {
      answer = null;
    } finally {
      clearTimeout(limit);
    }
    if (stopped) return;
    const took = Date.now() - started;
    const read = readPositionSample(took > POSITION_TIMEOUT_MS ? null : answer, memory, tool, grid, Date.now());
    memory = read.memory;
    onSample(read.sample);
    timer = setTimeout(() => void poll(), nextPollDelay(read.sample.state !== 'unavailable', took));
  };
  void poll();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
