// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../framework/logger', () => ({ logger: { warn: vi.fn(), error: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import type { EndpointTarget } from './moonraker/endpoint';
import { discoverCameraSource, fetchCameraFrame, noteFailure, type CameraMemory, type FrameState } from '../production/cameras';
import { printAction, readConsoleTail, readIdleBedTemperature, readRecentJobs, sendPrinterCommand } from './printerCommands';

// A printer on loopback whose answers each test sets per path.
const answers = new Map<string, (response: ServerResponse, request: IncomingMessage) => void>();
const seen: { path: string; auth: string | undefined }[] = [];
let server: Server;
let port = 0;

const json = (status: number, body: unknown) => (response: ServerResponse) => {
  response.writeHead(status, { 'content-type': 'application/json' });
  response.end(typeof body === 'string' ? body : JSON.stringify(body));
};

beforeAll(async () => {
  server = createServer((request, response) => {
    seen.push({ path: request.url ?? '', auth: request.headers.authorization });
    const path = (request.url ?? '').split('?')[0];
    if (path === '/server/info') return json(200, { result: { klippy_state: 'ready' } })(response);
    const answer = answers.get(request.url ?? '') ?? answers.get(path);
    if (answer) return answer(response, request);
    json(404, { error: 'no' })(response);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = (server.address() as AddressInfo).port;
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
});

const target = (): EndpointTarget => ({ source: 'local', host: '127.0.0.1', port, credentials: null, printerToken: 'printer-token' });
const tokens = { getAuthToken: () => 'hub-token', getPairedToken: () => null };

describe('printer commands', () => {
  it.each<[string, (r: ServerResponse) => void, object]>([
    ['sent', json(200, { result: 'ok' }), { outcome: 'sent', refusal: null, message: null }],
    ['403', json(403, 'no'), { outcome: 'refused', refusal: 'forbidden', message: null }],
    ['400 JSON', json(400, { error: { message: 'Must home axis first\nmore' } }), { outcome: 'refused', refusal: 'printer', message: 'Must home axis first' }],
    ['500 text', json(500, `  ${'x'.repeat(300)}  `), { outcome: 'refused', refusal: 'printer', message: 'x'.repeat(240) }],
  ])('a pause answered %s', async (_, answer, result) => {
    answers.set('/printer/print/pause', answer);
    expect(await printAction(target(), 'pause', tokens)).toMatchObject(result);
    expect(seen.at(-1)?.auth).toBe('Bearer printer-token');
  });

  it('gives unknown without a refusal when the time limit runs out', async () => {
    answers.set('/printer/print/resume', () => {});
    const result = await sendPrinterCommand(target(), '/printer/print/resume', 'print resume', tokens, 300);
    expect(result).toMatchObject({ outcome: 'unknown', refusal: null });
    expect(result.ms).toBeGreaterThanOrEqual(290);
  });

  it('refuses as unreachable a printer without an address', async () => {
    expect(await printAction({ ...target(), host: '' }, 'cancel', tokens)).toMatchObject({ outcome: 'refused', refusal: 'unreachable' });
  });
});

describe('printer reads', () => {
  it('reads an idle bed only when nothing heats or prints', async () => {
    const bed = (state: string, target: number) =>
      answers.set('/printer/objects/query', json(200, { result: { status: { print_stats: { state }, heater_bed: { temperature: 41.5, target } } } }));
    bed('standby', 0);
    expect(await readIdleBedTemperature(target(), tokens)).toBe(41.5);
    bed('standby', 60);
    expect(await readIdleBedTemperature(target(), tokens)).toBeUndefined();
    bed('printing', 0);
    expect(await readIdleBedTemperature(target(), tokens)).toBeUndefined();
  });

  it('leaves temperature reports out of the console tail', async () => {
    const store = [
      { message: 'ok T:210.0 /210.0 B:60.0 /60.0', time: 1 },
      { message: 'B:60.0 /60.0', time: 2 },
      { message: '!! Move out of range', time: 3 },
      { message: 'echo: done', time: 4 },
      { message: '', time: 5 },
    ];
    answers.set('/server/gcode_store', json(200, { result: { gcode_store: store } }));
    expect(await readConsoleTail(target(), tokens)).toEqual([
      { time: 3, message: '!! Move out of range', isError: true },
      { time: 4, message: 'echo: done', isError: false },
    ]);
  });

  it('reads no history on 404 as no jobs and drops jobs without a file', async () => {
    answers.set('/server/history/list', json(404, {}));
    expect(await readRecentJobs(target(), tokens)).toEqual([]);
    answers.set('/server/history/list', json(200, { result: { jobs: [{ filename: 'a.gcode', status: 'completed', end_time: 9, exists: false }, { status: 'x' }] } }));
    expect(await readRecentJobs(target(), tokens)).toEqual([{ filename: 'a.gcode', status: 'completed', endedAt: 9, exists: false }]);
  });
});

describe('camera frames', () => {
  it('falls back to the default stream server without webcams, and finds no camera on 404', async () => {
    answers.set('/server/webcams/list', json(200, { result: { webcams: [] } }));
    expect(await discoverCameraSource(target(), tokens)).toEqual({ url: 'http://127.0.0.1:8080/api/frame.jpeg?src=camera1', authorized: false });
    answers.set('/server/webcams/list', json(404, {}));
    expect(await discoverCameraSource(target(), tokens)).toBeNull();
    answers.set('/server/webcams/list', json(500, {}));
    expect(await discoverCameraSource(target(), tokens)).toBe('unknown');
  });

  it('makes a relative snapshot address absolute and fetches the frame', async () => {
    answers.set('/server/webcams/list', json(200, { result: { webcams: [{ enabled: false, snapshot_url: '/off' }, { snapshot_url: `webcam/snap` }] } }));
    expect(await discoverCameraSource(target(), tokens)).toEqual({ url: 'http://127.0.0.1/webcam/snap', authorized: false });
    answers.set('/snap.jpg', (response) => {
      response.writeHead(200, { 'content-type': 'image/jpeg' });
      response.end(Buffer.from([0xff, 0xd8, 0xff]));
    });
    const frame = await fetchCameraFrame({ url: `http://127.0.0.1:${port}/snap.jpg`, authorized: false }, target(), tokens);
    expect(frame?.size).toBe(3);
  });

  it('never sends the endpoint headers to another origin', async () => {
    const before = seen.length;
    expect(await fetchCameraFrame({ url: 'http://127.0.0.2:9/snap.jpg', authorized: true }, target(), tokens)).toBeNull();
    expect(seen.slice(before).every((request) => request.path === '/server/info')).toBe(true);
  });

  it('drops the source at every third failure and shows none when no frame was ever shown', () => {
    const pending: FrameState = { state: 'pending', src: null, takenAt: null };
    let step = { memory: { source: { url: 'u', authorized: false }, failures: 0 } as CameraMemory, frame: pending };
    step = noteFailure(step.memory, step.frame);
    step = noteFailure(step.memory, step.frame);
    expect(step.memory.source).toBeDefined();
    step = noteFailure(step.memory, step.frame);
    expect(step.memory.source).toBeUndefined();
    expect(step.frame.state).toBe('none');
    const shown: FrameState = { state: 'ready', src: 'blob:x', takenAt: 1 };
    expect(noteFailure({ failures: 2 }, shown).frame).toBe(shown);
  });
});
