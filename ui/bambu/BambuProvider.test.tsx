import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import type { Transport } from '../services/printers/bambu/api';
import { BambuProvider, useBambu, type BambuContextValue } from './BambuProvider';
import printersFixture from './fixtures/printers.json';
import seenFixture from './fixtures/seen.json';
import discoverFixture from './fixtures/discover.json';
import bindFailedFixture from './fixtures/discover-bind-failed.json';
import { gatesFor, type Gates } from '../services/printers/bambu/gates';
import type { PrinterDto, SeenDto } from '../services/printers/bambu/types';

vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));
const { logger } = await import('../framework/logger');

const printers = printersFixture as PrinterDto[];
const seen = seenFixture as SeenDto[];
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15';
const linux = () => gatesFor({ userAgent: LINUX, bridge: true });
const open: () => Gates = () => gatesFor({ userAgent: 'Windows NT 10.0', bridge: true });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

// The provider over a fake IPC: `answers` by command (default: what an
// installed Bambu Connect with the fixtures' printers answers).
function mount(gates: () => Gates, answers: Record<string, Answer> = {}) {
  const defaults: Record<string, Answer> = {
    bambu_connect_status: async () => 'installed',
    bambu_list: async () => printers,
    bambu_discover: async () => discoverFixture,
  };
  const invoke = vi.fn((command: string, args: Record<string, unknown> = {}) => (answers[command] ?? defaults[command])(args));
  let presence: ((event: { payload: SeenDto[] }) => void) | undefined;
  const unlisten = vi.fn();
  const listen = vi.fn(async (_event: string, handler: (event: { payload: SeenDto[] }) => void) => {
    presence = handler;
    return unlisten;
  });
  const transport = { invoke, listen } as unknown as Transport;
  let value: BambuContextValue | undefined;
  function Probe() {
    value = useBambu();
    return null;
  }
  const tree = (token: string | null) => (
    <AuthContext.Provider value={{ authToken: token } as AuthContextValue}>
      <BambuProvider gates={gates} transport={transport}>
        <Probe />
      </BambuProvider>
    </AuthContext.Provider>
  );
  const view = render(tree('token'));
  return {
    invoke,
    listen,
    unlisten,
    value: () => value!,
    calls: (command: string) => invoke.mock.calls.filter(([name]) => name === command).length,
    signIn: (token: string | null) => view.rerender(tree(token)),
    presence: (devices: SeenDto[]) => act(() => presence?.({ payload: devices })),
  };
}

const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('BambuProvider', () => {
  it('stays inactive on Linux: fixed value, nothing sent', async () => {
    const app = mount(linux);
    await settle();
    const value = app.value();
    expect(value).toMatchObject({ enabled: false, loading: false, listFailed: false, connectStatus: 'unsupported', discoveryError: null });
    expect([value.records, value.printers, value.seen]).toEqual([[], [], []]);
    await expect(value.add('01S00C987654321')).rejects.toBe('unsupported');
    await expect(value.command('bambu:1', 'pause')).rejects.toBe('unsupported');
    expect(app.invoke).not.toHaveBeenCalled();
    expect(app.listen).not.toHaveBeenCalled();
  });

  it('stays inactive when the backend answers "unsupported", as this build does everywhere', async () => {
    const app = mount(open, { bambu_connect_status: async () => 'unsupported' });
    await settle();
    expect(app.value()).toMatchObject({ enabled: false, connectStatus: 'unsupported' });
    expect(app.invoke.mock.calls.map(([command]) => command)).toEqual(['bambu_connect_status']);
  });

  it('loads, follows presence and merges it into the send-level printers', async () => {
    const app = mount(open);
    await settle();
    const value = app.value();
    expect(value).toMatchObject({ enabled: true, loading: false, connectStatus: 'installed', discoveryError: null });
    expect(value.records.map((record) => record.id)).toEqual(printers.map((record) => record.id));
    expect(value.printers).toEqual([{ ...printers[0], state: null, online: true, mode: 'lan', lastSeenMs: seen[0].lastSeenMs }]);
    app.presence([]);
    expect(app.value().printers[0]).toMatchObject({ online: false, mode: 'unknown', lastSeenMs: null });
  });

  it('asks a "missing" status again on focus at most once per 2 s', async () => {
    const app = mount(open, { bambu_connect_status: async () => 'missing' });
    await settle();
    expect(app.calls('bambu_connect_status')).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    window.dispatchEvent(new Event('focus'));
    await settle();
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(app.calls('bambu_connect_status')).toBe(2);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(app.calls('bambu_connect_status')).toBe(3);
  });

  it('logs a failed connect-status call, stays "checking" and tells a recheck it failed', async () => {
    const app = mount(open, { bambu_connect_status: async () => Promise.reject('ipc down') });
    await settle();
    expect(logger.warn).toHaveBeenCalledWith('Не удалось проверить Bambu Connect', 'ipc down');
    expect(app.value()).toMatchObject({ enabled: true, connectStatus: 'checking', loading: false });
    expect(app.calls('bambu_list')).toBe(0);
    await expect(app.value().recheckConnect()).resolves.toBe(false);
  });

  it('shares one connect-status call among concurrent asks', async () => {
    const status = deferred<string>();
    const app = mount(open, { bambu_connect_status: () => status.promise });
    await settle();
    act(() => {
      app.value().recheckConnect();
      app.value().recheckConnect();
    });
    expect(app.calls('bambu_connect_status')).toBe(1);
    status.resolve('installed');
    await settle();
    expect(app.value().connectStatus).toBe('installed');
  });

  it('lets a presence event beat the discovery in flight', async () => {
    const discovery = deferred<unknown>();
    const app = mount(open, { bambu_discover: () => discovery.promise });
    await settle();
    app.presence([seen[1]]);
    discovery.resolve(discoverFixture);
    await settle();
    expect(app.value().seen).toEqual([seen[1]]);
  });

  it('discovers again 10 s after "bind_failed"', async () => {
    const app = mount(open, { bambu_discover: async () => bindFailedFixture });
    await settle();
    expect(app.value().discoveryError).toBe('bind_failed');
    expect(app.calls('bambu_discover')).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(9_999);
    });
    expect(app.calls('bambu_discover')).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(app.calls('bambu_discover')).toBe(2);
  });

  it('reports a failed list and a failed discovery', async () => {
    const failedList = mount(open, { bambu_list: async () => Promise.reject('registry') });
    await settle();
    expect(failedList.value()).toMatchObject({ listFailed: true, discoveryError: 'open_failed', loading: false });
    expect(failedList.calls('bambu_discover')).toBe(0);
    cleanup();
    const failedDiscovery = mount(open, { bambu_discover: async () => Promise.reject('boom') });
    await settle();
    expect(failedDiscovery.value()).toMatchObject({ listFailed: false, discoveryError: 'open_failed' });
  });

  it('drops an add answered after a sign-out and in, rejecting "unsupported"', async () => {
    const added = deferred<PrinterDto>();
    const app = mount(open, { bambu_add_send: () => added.promise });
    await settle();
    let outcome: Promise<unknown> | undefined;
    act(() => {
      outcome = app.value().add('01S00C000000001', 'Late');
      outcome.catch(() => {});
    });
    app.signIn(null);
    await settle();
    expect(app.value().enabled).toBe(false);
    expect(app.unlisten).toHaveBeenCalled();
    app.signIn('token');
    await settle();
    added.resolve({ ...printers[0], id: 'bambu:01S00C000000001', serial: '01S00C000000001', name: 'Late' });
    await expect(outcome).rejects.toBe('unsupported');
    await settle();
    expect(app.value().records.map((record) => record.id)).not.toContain('bambu:01S00C000000001');
  });

  it('upserts within the generation and removes on success', async () => {
    const renamed = { ...printers[0], name: 'Renamed' };
    const app = mount(open, { bambu_rename: async () => renamed, bambu_remove: async () => null });
    await settle();
    await act(async () => {
      await app.value().rename(printers[0].id, 'Renamed');
    });
    expect(app.value().records.map((record) => record.name)).toEqual(['Renamed', printers[1].name]);
    await act(async () => {
      await app.value().remove(printers[0].id);
    });
    expect(app.value().records.map((record) => record.id)).toEqual([printers[1].id]);
  });
});
