import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { covers, joinObjects, objectsQuery, readObjects, type ObjectFields } from './reader';

const PROBE: ObjectFields = { print_stats: null, display_status: null, webhooks: ['state'] };
const DOCK: ObjectFields = { extruder: ['temperature', 'target', 'power'], print_stats: ['filename', 'message', 'info'], webhooks: ['state', 'state_message'] };
const probe = { view: 'live-status', everyMs: 15_000 };
const dock = { view: 'focused-printer', everyMs: 3_000 };

let endpointCount = 0;
let asked: string[];
let answer: () => Response;

const endpoint = () => ({ baseUrl: `http://10.0.0.${++endpointCount}:7125`, port: 7125, headers: { Authorization: 'Bearer t' } });
const status = (progress: number) => new Response(JSON.stringify({ result: { status: { print_stats: { state: 'printing' }, display_status: { progress } } } }));

beforeEach(() => {
  asked = [];
  let progress = 0;
  answer = () => status((progress += 0.1));
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(0);
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    expect(init.headers).toEqual({ Authorization: 'Bearer t' });
    asked.push(decodeURIComponent(url.split('?')[1]!));
    return answer();
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const at = async (ms: number, target: ReturnType<typeof endpoint>, objects: ObjectFields, watcher: typeof probe) => {
  vi.setSystemTime(ms);
  return readObjects(target, objects, { limitMs: 8_000, watcher });
};

describe('objects queries', () => {
  it('names objects alone for all their fields, encodes names and joins fields', () => {
    expect(objectsQuery({ print_stats: null, 'heater_generic chamber': ['temperature', 'target'] })).toBe('print_stats&heater_generic%20chamber=temperature,target');
    expect(joinObjects(DOCK, PROBE)).toEqual({ ...DOCK, print_stats: null, webhooks: ['state', 'state_message'], display_status: null });
    expect(covers(joinObjects(DOCK, PROBE), PROBE)).toBe(true);
    expect(covers(DOCK, PROBE)).toBe(false);
    expect(covers(PROBE, { webhooks: ['state_message'] })).toBe(false);
  });
});

describe('reads of views watching one printer', () => {
  it('serve the slower view from the faster one, whose requests ask for both', async () => {
    const printer = endpoint();
    await at(0, printer, PROBE, probe);
    let last;
    for (const ms of [400, 3_400, 6_400, 9_400, 12_400]) last = await at(ms, printer, DOCK, dock);
    const shared = await at(15_000, printer, PROBE, probe);
    expect(asked).toHaveLength(6);
    expect(asked[1]).toBe('extruder=temperature,target,power&print_stats&webhooks=state,state_message&display_status');
    expect(shared).toEqual(last);
    expect(shared).toEqual({ kind: 'status', status: { print_stats: { state: 'printing' }, display_status: { progress: expect.closeTo(0.6) } } });
  });

  it('ask on their own again once the faster view has missed two of its reads', async () => {
    const printer = endpoint();
    await at(0, printer, PROBE, probe);
    await at(400, printer, DOCK, dock);
    await at(6_500, printer, PROBE, probe);
    await at(15_000, printer, PROBE, probe);
    expect(asked).toEqual([objectsQuery(PROBE), asked[1], objectsQuery(PROBE), objectsQuery(PROBE)].map(decodeURIComponent));
  });

  it('never take their own earlier answer, a slower view’s, another printer’s or a failed one', async () => {
    const printer = endpoint();
    await at(0, printer, PROBE, probe);
    await at(14_000, printer, PROBE, probe);
    await at(14_500, printer, DOCK, dock);
    await at(15_000, endpoint(), PROBE, probe);
    answer = () => new Response('busy', { status: 503 });
    expect(await at(16_000, printer, DOCK, dock)).toEqual({ kind: 'refused', httpStatus: 503 });
    answer = () => status(0.5);
    await at(17_000, printer, PROBE, probe);
    expect(asked).toHaveLength(6);
  });

  it('read a body that is not JSON as a failure, and a status that is no object as an empty one', async () => {
    const printer = endpoint();
    answer = () => new Response('<html>proxy error</html>');
    expect((await at(0, printer, PROBE, probe)).kind).toBe('failed');
    answer = () => new Response(JSON.stringify({ result: { status: ['print_stats'] } }));
    expect(await at(100, printer, PROBE, probe)).toEqual({ kind: 'status', status: {} });
    answer = () => new Response(JSON.stringify([1, 2]));
    expect(await at(200, printer, DOCK, dock)).toEqual({ kind: 'status', status: {} });
  });

  it('share nothing without a watcher', async () => {
    const printer = endpoint();
    await at(0, printer, DOCK, dock);
    vi.setSystemTime(100);
    await readObjects(printer, PROBE, { limitMs: 8_000 });
    await readObjects(printer, PROBE, { limitMs: 8_000 });
    expect(asked).toEqual([objectsQuery(DOCK), objectsQuery(PROBE), objectsQuery(PROBE)].map(decodeURIComponent));
  });
});
