import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../framework/logger', () => ({ logger: { warn: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import { AuthContext, type AuthContextValue } from '../session/AuthProvider';
import type { HubPrinter, LocalPrinter } from './printerRecord';
import { probedPrinters, useLivePrinterStatus } from './useLivePrinterStatus';

const local = (host: string): LocalPrinter => ({ source: 'local', id: `local:${host}`, name: host, host, port: 7125, addedAt: 'x' });
const hub = (access?: string): HubPrinter => ({ source: 'cloud', id: 3, client_ip: '100.64.0.3', ...(access ? { access: { status: access } } : {}) });

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('useLivePrinterStatus', () => {
  it.each([
    [false, ['local:10.8.0.1']],
    [true, ['local:10.8.0.1', 3]],
  ])('probes hub printers only over a connected VPN (%s)', (vpn, ids) => {
    expect(probedPrinters([local('10.8.0.1'), hub(), hub('device_offline')], vpn).map((p) => p.id)).toEqual(ids);
  });

  it('polls 200 ms after mounting, then every 15 s, showing offline only after two misses', async () => {
    vi.useFakeTimers();
    let up = true;
    const probes: number[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      if (url.includes('objects/query')) probes.push(Date.now());
      if (!up) throw new TypeError('refused');
      if (url.endsWith('/server/info')) return new Response('{"result":{}}');
      return new Response(JSON.stringify({ result: { status: { print_stats: { state: 'printing', filename: 'a.gcode' }, display_status: { progress: 0.5 } } } }));
    });
    const auth = { authToken: null } as AuthContextValue;
    const wrapper = ({ children }: { children: ReactNode }) => <AuthContext.Provider value={auth}>{children}</AuthContext.Provider>;
    const printers = [local('10.8.0.9')];
    const { result } = renderHook(() => useLivePrinterStatus(printers, false), { wrapper });
    const start = Date.now();
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(probes).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.results.get('local:10.8.0.9')).toMatchObject({ status: 'printing', progress: 0.5 });
    up = false;
    // A failed query is followed 600 ms later by /server/info, which fails too.
    await act(() => vi.advanceTimersByTimeAsync(15_000 + 600));
    expect(result.current.results.get('local:10.8.0.9')).toMatchObject({ status: 'printing', missedOnce: true });
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(result.current.results.get('local:10.8.0.9')?.status).toBe('offline');
    expect(probes.map((at) => at - start)).toEqual([200, 15_200, 30_200]);
  });
});
