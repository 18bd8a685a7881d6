import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorMessageOf, flattenGcodeFiles, MoonrakerClient, parseFileMetadata, storeRefusal } from './client';
import { probeAuthKind } from './moonrakerAuth';

interface Sent {
  url: string;
  method: string;
  body: unknown;
  headers: Record<string, string>;
}

let sent: Sent[] = [];
let answers: (() => Response | Promise<Response>)[] = [];

const json = (value: unknown, status = 200, statusText = 'OK') => new Response(JSON.stringify(value), { status, statusText, headers: { 'Content-Type': 'application/json' } });

beforeEach(() => {
  sent = [];
  answers = [];
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) => {
    sent.push({ url, method: init.method ?? 'GET', body: init.body ? JSON.parse(String(init.body)) : undefined, headers: (init.headers ?? {}) as Record<string, string> });
    const next = answers.shift() ?? (() => json({ result: 'ok' }));
    return new Promise<Response>((resolve, reject) => {
      init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      Promise.resolve(next()).then(resolve, reject);
    });
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const client = (extra = {}) => new MoonrakerClient({ baseUrl: 'http://10.0.0.5:7125/', mode: 'local', ...extra });

describe('request engine', () => {
  it('times out three times with waits of 500 and 1000 ms', async () => {
    vi.useFakeTimers();
    answers = [0, 1, 2].map(() => () => new Promise<Response>(() => {}));
    const pending = client().get('/server/info');
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(5000 + 999);
    expect(sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1 + 5000);
    expect(await pending).toEqual({ success: false, error: 'Request timed out after 5000ms' });
    expect(sent).toHaveLength(3);
  });

  it('retries 5xx at once, answers 4xx at once and reports 401', async () => {
    const onAuthError = vi.fn();
    answers = [() => json({}, 503, 'Service Unavailable'), () => json({ result: { a: 1 } })];
    expect(await client().get('/x')).toEqual({ success: true, data: { a: 1 } });
    answers = [() => json({ error: { code: 404, message: 'Not Found' } }, 404)];
    expect(await client().get('/x')).toEqual({ success: false, error: 'HTTP 404: Not Found' });
    answers = [() => new Response('', { status: 401, statusText: 'Unauthorized' })];
    expect(await client({ onAuthError }).get('/x')).toEqual({ success: false, error: 'HTTP 401: Unauthorized' });
    expect(onAuthError).toHaveBeenCalledOnce();
    expect(sent).toHaveLength(4);
  });

  it('sends credentials and answers the whole body without result', async () => {
    answers = [() => json([1, 2])];
    const result = await client({ getAuthToken: () => 't', getApiKey: () => 'k' }).get('/x');
    expect(result).toEqual({ success: true, data: [1, 2] });
    expect(sent[0]!.url).toBe('http://10.0.0.5:7125/x');
    expect(sent[0]!.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer t', 'X-Api-Key': 'k' });
  });

  it.each([
    ['{"error":{"code":400,"message":"Bad heater"}}', 'Bad heater'],
    ['{"message":"m"}', 'm'],
    ['{"error":"e"}', 'e'],
    ['{"error":""}', null],
    ['  plain text  ', 'plain text'],
    ['x'.repeat(301), null],
    ['', null],
  ])('message of %s', (body, message) => expect(errorMessageOf(body)).toBe(message));

  it('builds authorised URLs', () => {
    const c = client({ getAuthToken: () => 'a b' });
    expect(c.authorizedUrl('/webcam?x=1')).toBe('http://10.0.0.5:7125/webcam?x=1&access_token=a%20b');
    expect(client().authorizedUrl('/f')).toBe('http://10.0.0.5:7125/f');
  });
});

describe('methods', () => {
  type Case = [string, (c: MoonrakerClient) => Promise<unknown>, string, string, unknown];
  const script = (text: string) => ({ script: text });
  it.each<Case>([
    ['setExtruderTemp', (c) => c.setExtruderTemp(210), 'POST', '/printer/gcode/script', script('SET_HEATER_TEMPERATURE HEATER=extruder TARGET=210')],
    ['setExtruderTemp 1', (c) => c.setExtruderTemp(200, 1), 'POST', '/printer/gcode/script', script('SET_HEATER_TEMPERATURE HEATER=extruder1 TARGET=200')],
    ['setBedTemp', (c) => c.setBedTemp(60), 'POST', '/printer/gcode/script', script('SET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=60')],
    ['setChamberTemp', (c) => c.setChamberTemp(40), 'POST', '/printer/gcode/script', script('SET_HEATER_TEMPERATURE HEATER=Active_Chamber TARGET=40')],
    ['home', (c) => c.home(['x', 'z']), 'POST', '/printer/gcode/script', script('G28 X Z')],
    ['moveRelative', (c) => c.moveRelative({ x: 10, z: -1, speed: 3000 }), 'POST', '/printer/gcode/script', script('G91\nG1 X10 Z-1 F3000\nG90')],
    ['moveAbsolute', (c) => c.moveAbsolute({ y: 5 }), 'POST', '/printer/gcode/script', script('G90\nG1 Y5')],
    [
      'setVelocityLimit',
      (c) => c.setVelocityLimit({ velocity: 200, accelToDecel: 900 }),
      'POST',
      '/printer/gcode/script',
      script('SET_VELOCITY_LIMIT VELOCITY=200 ACCEL_TO_DECEL=900'),
    ],
    [
      'setRetraction',
      (c) => c.setRetraction({ retractLength: 0.8, unretractSpeed: 20 }),
      'POST',
      '/printer/gcode/script',
      script('SET_RETRACTION RETRACT_LENGTH=0.8 UNRETRACT_SPEED=20'),
    ],
    ['pidCalibrate', (c) => c.pidCalibrate('heater_bed', 60), 'POST', '/printer/gcode/script', script('PID_CALIBRATE HEATER=heater_bed TARGET=60')],
    ['extrude', (c) => c.extrude(10), 'POST', '/printer/gcode/script', script('M83\nG1 E10 F300')],
    ['retract', (c) => c.retract(5, 100), 'POST', '/printer/gcode/script', script('M83\nG1 E-5 F100')],
    ['saveConfig', (c) => c.saveConfig(), 'POST', '/printer/gcode/script', script('SAVE_CONFIG')],
    ['emergencyStop', (c) => c.emergencyStop(), 'POST', '/printer/emergency_stop', undefined],
    ['startPrint', (c) => c.startPrint('a.gcode'), 'POST', '/printer/print/start', { filename: 'a.gcode' }],
    ['cancelPrint', (c) => c.cancelPrint(), 'POST', '/printer/print/cancel', undefined],
    ['dismissAnnouncement', (c) => c.dismissAnnouncement('n/1'), 'POST', '/server/announcements/dismiss', { entry_id: 'n/1' }],
    ['deleteWebcam', (c) => c.deleteWebcam('a b'), 'DELETE', '/server/webcams/item?name=a%20b', undefined],
    ['listFiles', (c) => c.listFiles('config'), 'GET', '/server/files/list?root=config', undefined],
    ['deleteFile', (c) => c.deleteFile('sub/a.gcode'), 'DELETE', '/server/files/gcodes/sub%2Fa.gcode', undefined],
    ['createDirectory', (c) => c.createDirectory('new', 'gcodes'), 'POST', '/server/files/directory', { path: 'gcodes/new' }],
    ['deleteDirectory', (c) => c.deleteDirectory('old', 'gcodes'), 'DELETE', '/server/files/directory?path=gcodes%2Fold&force=true', undefined],
    ['moveFile', (c) => c.moveFile('a', 'b', 'config'), 'POST', '/server/files/move', { source: 'config/a', dest: 'config/b' }],
    ['getPrintHistory', (c) => c.getPrintHistory({ limit: 5, since: 12.7 }), 'GET', '/server/history/list?limit=5&order=desc&since=12', undefined],
    ['deleteHistoryJob', (c) => c.deleteHistoryJob('0001'), 'DELETE', '/server/history/job?uid=0001', undefined],
    ['getSaveConfigState', (c) => c.getSaveConfigState(), 'GET', '/printer/objects/query?configfile=save_config_pending,save_config_pending_items', undefined],
  ])('%s', async (_name, call, method, path, body) => {
    await call(client());
    expect(sent[0]).toMatchObject({ method, url: `http://10.0.0.5:7125${path}`, body });
  });

  it.each<[string, (c: MoonrakerClient) => Promise<unknown>]>([
    ['startPrint', (c) => c.startPrint('a.gcode')],
    ['pausePrint', (c) => c.pausePrint()],
    ['resumePrint', (c) => c.resumePrint()],
    ['cancelPrint', (c) => c.cancelPrint()],
    ['firmwareRestart', (c) => c.firmwareRestart()],
    ['rebootHost', (c) => c.rebootHost()],
    ['shutdownHost', (c) => c.shutdownHost()],
  ])('%s is sent once even after a 5xx', async (_name, call) => {
    answers = [() => json({}, 502, 'Bad Gateway')];
    expect(await call(client())).toEqual({ success: false, error: 'HTTP 502: Bad Gateway' });
    expect(sent).toHaveLength(1);
  });

  it('sends G90 after a failed relative move', async () => {
    answers = [() => json({ error: { message: 'Must home axis first' } }, 400)];
    expect(await client().moveRelative({ x: 1 })).toEqual({ success: false, error: 'HTTP 400: Must home axis first' });
    expect(sent.map((s) => s.body)).toEqual([{ script: 'G91\nG1 X1\nG90' }, { script: 'G90' }]);
  });

  it('queries the status objects in order and falls back without a list', async () => {
    answers = [() => json({ result: { objects: ['fan', 'heater_generic Box', 'filament_switch_sensor FS1', 'extruder1', 'extruder'] } }), () => json({ result: { status: {} } })];
    const c = client();
    await c.getPrinterStatus();
    expect(decodeURIComponent(sent[1]!.url.split('?')[1]!).split('&')).toEqual([
      'webhooks',
      'print_stats',
      'virtual_sdcard',
      'toolhead',
      'extruder',
      'extruder1',
      'heater_bed',
      'heater_generic Box',
      'temperature_sensor bed_glass',
      'gcode_move',
      'save_variables',
      'filament_switch_sensor FS1',
      'fan',
    ]);
    await c.getPrinterStatus();
    expect(sent).toHaveLength(3);
    answers = [() => json({}, 404)];
    const groups = await client().discoverObjects();
    expect(groups.extruders).toEqual(['extruder', 'extruder1']);
    expect(groups.filamentSensors).toHaveLength(20);
  });

  it('lists macros sorted without an empty name', async () => {
    answers = [() => json({ result: { objects: ['gcode_macro ', 'gcode_macro PURGE', 'gcode_macro BED', 'fan'] } })];
    expect(await client().listMacros()).toEqual({ success: true, data: [{ name: 'BED' }, { name: 'PURGE' }] });
  });

  it('builds file and thumbnail URLs', () => {
    expect(client().getThumbnailUrl('.thumbs/a b.png', 'sub dir/x.gcode')).toBe('http://10.0.0.5:7125/server/files/gcodes/sub%20dir/.thumbs/a%20b.png');
    expect(client().getFileUrl('a/b#.cfg', 'config')).toBe('http://10.0.0.5:7125/server/files/config/a/b%23.cfg');
  });
});

describe('G-code refusal from the store', () => {
  const now = 1_800_000_000;
  beforeEach(() => {
    vi.useFakeTimers({ now: now * 1000, toFake: ['Date'] });
  });
  const store = (commandTime: number, message = 'FOO', responseTime = commandTime) => ({
    result: {
      gcode_store: [
        { message: 'G28', time: now - 100, type: 'command' },
        { message, time: commandTime, type: 'command' },
        { message: '// echo', time: responseTime, type: 'response' },
        { message: ' !! Unknown command:"FOO"', time: responseTime, type: 'response' },
      ],
    },
  });
  const unknown = () => json({ error: { code: 400, message: 'Unknown' } }, 400);

  it.each([
    ['in the window', store(now), 'HTTP 400: Unknown command:"FOO"'],
    ['before the send', store(now - 50), 'HTTP 400: Unknown'],
    ['another script', store(now, 'BAR'), 'HTTP 400: Unknown'],
    ['response after the window', store(now, 'FOO', now + 1), 'HTTP 400: Unknown'],
    ['response older than the command', store(now, 'FOO', now - 1), 'HTTP 400: Unknown'],
  ])('%s', async (_name, answer, error) => {
    answers = [unknown, () => json(answer)];
    expect(await client().sendGcode(' FOO ')).toEqual({ success: false, error });
    expect(sent[1]!.url).toBe('http://10.0.0.5:7125/server/gcode_store?count=100');
  });

  it('keeps the first error when the base URL changed', async () => {
    const c = client();
    answers = [
      () => {
        c.setBaseUrl('http://10.0.0.6:7125');
        return unknown();
      },
    ];
    expect(await c.sendGcode('FOO')).toEqual({ success: false, error: 'HTTP 400: Unknown' });
    expect(sent).toHaveLength(1);
  });

  it('reads the last command only', () => {
    expect(
      storeRefusal(
        [
          { message: 'FOO', time: 5, type: 'command' },
          { message: 'X', time: 6, type: 'command' },
          { message: '!! e', time: 6, type: 'response' },
        ],
        'FOO',
        0,
        10,
      ),
    ).toBeNull();
    expect(storeRefusal('nope', 'FOO', 0, 10)).toBeNull();
  });
});

describe('files', () => {
  it('flattens nested lists and keeps G-code only', () => {
    expect(
      flattenGcodeFiles([
        { path: 'a.GCODE', size: 5, modified: 1 },
        { filename: 'b.txt' },
        {
          name: 'sub',
          type: 'directory',
          children: [
            { name: 'c.g', size: 2 },
            { name: 'deep', children: [{ filename: 'd.gco' }] },
          ],
        },
      ]),
    ).toEqual([
      { filename: 'a.GCODE', path: 'a.GCODE', size: 5, modified: 1 },
      { filename: 'c.g', path: 'gcodes/sub/c.g', size: 2, modified: 0 },
      { filename: 'd.gco', path: 'gcodes/sub/deep/d.gco', size: 0, modified: 0 },
    ]);
  });

  it('reads metadata with defaults', () => {
    const meta = parseFileMetadata({ estimated_time: 60, thumbnails: [{ width: 32, relative_path: '.t/a.png' }], slicer: 'S' }, 'x.gcode');
    expect(meta).toMatchObject({
      filename: 'x.gcode',
      size: 0,
      estimatedTime: 60,
      layerHeight: null,
      slicer: 'S',
      thumbnails: [{ width: 32, height: null, relativePath: '.t/a.png' }],
    });
  });
});

describe('moonraker-auth', () => {
  it.each([
    [() => json({ result: { login_required: true, default_source: 'ldap' } }), { kind: 'account', source: 'ldap' }],
    [() => json({ result: { login_required: false } }), { kind: 'apiKey', source: 'moonraker' }],
    [() => json({}, 404), { kind: 'apiKey', source: 'moonraker' }],
    [() => Promise.reject(new TypeError('down')), { kind: 'apiKey', source: 'moonraker' }],
  ])('probe %#', async (answer, kind) => {
    answers = [answer];
    expect(await probeAuthKind('http://10.0.0.5:7125')).toEqual(kind);
  });
});
