import { describe, expect, it, vi } from 'vitest';
import { BAMBU_CONNECT_HELP_URL, createBambuApi, openBambuConnectHelp, type Transport } from '../services/printers/bambu/api';
import { gatesFor, type Gates } from '../services/printers/bambu/gates';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const MAC = 'Mozilla/5.0 (MACINTOSH; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)';

describe('gates', () => {
  it.each([
    ['our Linux agent in the window', LINUX, true, { inAppShell: true, bambuPlatform: false, bambuEnabled: false }],
    ['our Linux agent outside it', LINUX, false, { inAppShell: false, bambuPlatform: false, bambuEnabled: false }],
    ['a Windows agent in the window', WINDOWS, true, { inAppShell: true, bambuPlatform: true, bambuEnabled: true }],
    ['a macOS agent in the window (any case)', MAC, true, { inAppShell: true, bambuPlatform: true, bambuEnabled: true }],
    ['a Windows agent without the IPC bridge', WINDOWS, false, { inAppShell: false, bambuPlatform: false, bambuEnabled: false }],
  ])('%s', (_name, userAgent, bridge, expected) => {
    expect(gatesFor({ userAgent, bridge })).toEqual({ ...expected, lanControlEnabled: false, lanControl: false });
  });

  it('opens LAN control only inside the window when its constant is on', () => {
    expect(gatesFor({ userAgent: LINUX, bridge: true }, true)).toMatchObject({ bambuEnabled: true, lanControl: true, bambuPlatform: false });
    expect(gatesFor({ userAgent: LINUX, bridge: false }, true)).toMatchObject({ bambuEnabled: false, lanControl: false });
  });
});

function fakeTransport() {
  const invoke = vi.fn(async (command: string) => (command === 'bambu_list' ? [] : command === 'bambu_discover' ? { devices: [], error: null } : 'answer'));
  const unlisten = vi.fn();
  const listen = vi.fn(async () => unlisten);
  return { transport: { invoke, listen } as unknown as Transport, invoke, listen, unlisten };
}

const closed = () => gatesFor({ userAgent: LINUX, bridge: true });
const open: () => Gates = () => ({ inAppShell: true, bambuPlatform: true, lanControlEnabled: true, bambuEnabled: true, lanControl: true });

// Every wrapper: how it is called, the command and keys it sends, and its answer on Linux.
const calls: [string, (api: ReturnType<typeof createBambuApi>) => Promise<unknown>, string, Record<string, unknown>, 'resolves' | 'rejects', unknown][] = [
  ['connect status', (api) => api.connectStatus(), 'bambu_connect_status', {}, 'resolves', 'unsupported'],
  ['discover', (api) => api.discover(), 'bambu_discover', {}, 'resolves', { devices: [], error: null }],
  ['list', (api) => api.list(), 'bambu_list', {}, 'resolves', []],
  ['add send', (api) => api.addSend('01S00C987654321', 'Shop'), 'bambu_add_send', { serial: '01S00C987654321', name: 'Shop' }, 'rejects', 'unsupported'],
  ['rename', (api) => api.rename('bambu:1', 'New'), 'bambu_rename', { id: 'bambu:1', name: 'New' }, 'rejects', 'unsupported'],
  ['remove', (api) => api.remove('bambu:1'), 'bambu_remove', { id: 'bambu:1' }, 'rejects', 'unsupported'],
  ['connect send', (api) => api.connectSend('/tmp/a.gcode.3mf'), 'bambu_connect_send', { path: '/tmp/a.gcode.3mf' }, 'rejects', 'unsupported'],
  ['probe', (api) => api.probe('192.168.1.40'), 'bambu_probe', { host: '192.168.1.40' }, 'rejects', 'unsupported'],
  [
    'add control',
    (api) => api.addControl({ host: '192.168.1.40', serial: '01P00A123456789', name: 'H2D', code: 'AB12cd34' }),
    'bambu_add_control',
    { host: '192.168.1.40', serial: '01P00A123456789', name: 'H2D', code: 'AB12cd34' },
    'rejects',
    'unsupported',
  ],
  ['update code', (api) => api.updateCode('bambu:1', 'AB12cd34'), 'bambu_update_code', { id: 'bambu:1', code: 'AB12cd34' }, 'rejects', 'unsupported'],
  ['command', (api) => api.command('bambu:1', 'pause'), 'bambu_command', { id: 'bambu:1', command: 'pause' }, 'rejects', 'unsupported'],
];

describe('wrappers', () => {
  it.each(calls)('%s answers locally on Linux and sends nothing', async (_name, use, _command, _args, how, answer) => {
    const fake = fakeTransport();
    const result = use(createBambuApi(closed, fake.transport));
    await (how === 'resolves' ? expect(result).resolves.toEqual(answer) : expect(result).rejects.toBe(answer));
    expect(fake.invoke).not.toHaveBeenCalled();
  });

  it.each(calls)('%s sends its command and keys with the gates open', async (_name, use, command, args) => {
    const fake = fakeTransport();
    await use(createBambuApi(open, fake.transport));
    expect(fake.invoke).toHaveBeenCalledTimes(1);
    expect(fake.invoke).toHaveBeenCalledWith(command, args);
  });

  it('lets the presence listener listen only with the gate open', async () => {
    const fake = fakeTransport();
    const callback = vi.fn();
    const off = await createBambuApi(closed, fake.transport).onPresence(callback);
    off();
    expect(fake.listen).not.toHaveBeenCalled();

    const on = await createBambuApi(open, fake.transport).onPresence(callback);
    expect(fake.listen).toHaveBeenCalledWith('bambu-presence', expect.any(Function));
    const handler = fake.listen.mock.calls[0][1 as never] as (event: { payload: unknown }) => void;
    handler({ payload: [{ serial: 'S' }] });
    expect(callback).toHaveBeenCalledWith([{ serial: 'S' }]);
    on();
    expect(fake.unlisten).toHaveBeenCalled();
  });

  it('opens the vendor help page through the opener, "open_failed" when it fails', async () => {
    const invoke = vi.fn(async () => undefined);
    await openBambuConnectHelp({ invoke } as unknown as Transport);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://wiki.bambulab.com/en/software/bambu-connect' });
    expect(BAMBU_CONNECT_HELP_URL).toBe('https://wiki.bambulab.com/en/software/bambu-connect');
    const failing = vi.fn(async () => Promise.reject(new Error('not allowed')));
    await expect(openBambuConnectHelp({ invoke: failing } as unknown as Transport)).rejects.toThrow('open_failed');
  });
});
