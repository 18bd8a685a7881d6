// @vitest-environment node
// The flows through the production page's printer I/O against the Moonraker
// fake of testing/peers on loopback: cancel and restart with a file name that
// tries to smuggle a query, refusals with a JSON error, 401 and 403, and a
// printer that wants a key.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => ({ logger: { warn: vi.fn(), error: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import type { EndpointTarget } from '../services/printers/endpoint';
import { CancelledFiles } from './actionStores';
import { flowIo, runFlow } from './flows';

// The parts of the fake this test drives; loaded by a path the type checker does not follow.
interface FakeMoonraker {
  klipper: {
    objects: Record<string, Record<string, unknown>>;
    received: string[];
    state: string;
    putFile(root: string, path: string, content: string): void;
    startPrint(file: string): void;
  };
  calls: { method: string; path: string }[];
  faults: Record<string, unknown>;
  handle(request: IncomingMessage, response: ServerResponse): Promise<void>;
}
const { Moonraker } = (await import(join(import.meta.dirname, '../../testing/peers/moonraker/moonraker.ts'))) as { Moonraker: new (mode: string) => FakeMoonraker };

const servers: Server[] = [];
async function serve(mode: string): Promise<{ fake: FakeMoonraker; target: EndpointTarget }> {
  const fake = new Moonraker(mode);
  const server = createServer((request, response) => void fake.handle(request, response));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  servers.push(server);
  const port = (server.address() as AddressInfo).port;
  return { fake, target: { source: 'local', host: '127.0.0.1', port, credentials: null } };
}
const tokens = { getAuthToken: () => null, getPairedToken: () => null };

afterAll(() => {
  for (const server of servers) {
    server.closeAllConnections();
    server.close();
  }
});

describe('flows on the Moonraker fake', () => {
  let open: Awaited<ReturnType<typeof serve>>;
  beforeAll(async () => {
    open = await serve('open');
  });

  it('cancels and starts the same file again, its name kept whole', async () => {
    const file = 'a b&script=FIRMWARE_RESTART?.gcode';
    const k = open.fake.klipper;
    k.putFile('gcodes', file, 'G1 X1\n');
    k.startPrint(file);
    const files = new CancelledFiles();
    const io = flowIo(open.target, tokens);
    expect(await runFlow('recancel', io, { printerId: 'p', liveFile: file, files })).toMatchObject({ notice: null, traced: { outcome: 'sent' } });
    expect(k.objects.print_stats!.state).toBe('cancelled');
    expect(files.fileOf('p')).toBe(file);
    expect(await runFlow('restartFile', io, { printerId: 'p', liveFile: null, files })).toMatchObject({ notice: null, traced: { outcome: 'sent' } });
    expect(k.objects.print_stats).toMatchObject({ state: 'printing', filename: file });
    expect(k.received).not.toContain('FIRMWARE_RESTART');
    expect(files.fileOf('p')).toBeNull();
  });

  it("reports a refusal's first line and sends a Z step the fake applies", async () => {
    open.fake.faults = { refuse: { path: '/printer/print/pause', code: 400, message: 'Pause macro refused\nTraceback' } };
    const io = flowIo(open.target, tokens);
    const files = new CancelledFiles();
    expect((await runFlow('pause', io, { printerId: 'p', liveFile: null, files })).traced).toMatchObject({
      outcome: 'refused',
      refusal: 'printer',
      message: 'Pause macro refused',
    });
    open.fake.faults = {};
    await runFlow('zDown', io, { printerId: 'p', liveFile: null, files });
    expect(open.fake.klipper.received.at(-1)).toBe('SET_GCODE_OFFSET Z_ADJUST=-0.05 MOVE=1');
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['a 401 on the command', { refuse: { path: '/printer/print/pause', code: 401, message: 'Unauthorized' } }, 'forbidden'],
    ['a 403 on the command', { refuse: { path: '/printer/print/pause', code: 403, message: 'Forbidden' } }, 'forbidden'],
  ])('refuses %s as forbidden', async (_, faults, refusal) => {
    open.fake.faults = faults;
    const pause = await runFlow('pause', flowIo(open.target, tokens), { printerId: 'p', liveFile: null, files: new CancelledFiles() });
    open.fake.faults = {};
    expect(pause.traced).toMatchObject({ outcome: 'refused', refusal });
  });

  it('cannot reach a printer that wants a key it was not given, and leaves its restart to the printer page', async () => {
    const locked = await serve('apiKey');
    const io = flowIo(locked.target, tokens);
    const files = new CancelledFiles();
    expect(await runFlow('restart', io, { printerId: 'p', liveFile: null, files })).toMatchObject({ notice: 'restartByPage', openPage: true });
    expect((await runFlow('pause', io, { printerId: 'p', liveFile: null, files })).traced).toMatchObject({ outcome: 'refused', refusal: 'unreachable' });
    expect(locked.fake.calls.some((call) => call.path.startsWith('/printer/firmware_restart'))).toBe(false);
  });
});
