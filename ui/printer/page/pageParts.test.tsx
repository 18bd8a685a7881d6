import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider, useToast, type ToastApi } from './ToastProvider';

const moonraker = vi.hoisted(() => ({ value: {} as Record<string, unknown> }));
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => moonraker.value }));
const endpoint = vi.hoisted(() => ({ resolve: vi.fn() }));
vi.mock('../../services/printers/moonraker/endpoint', async (original) => ({ ...(await original<object>()), resolvePrinterEndpoint: endpoint.resolve }));

import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { AlertStack, type PrinterAlerts } from './AlertChips';
import { PageErrorBoundary } from './PageErrorBoundary';
import { useCapabilityDetection } from './useCapabilityDetection';
import { PowerSwitches } from './PowerSwitches';
import { useEndpointWatcher } from './usePageEffects';
import type { AlertItem } from './alerts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('toasts', () => {
  it('keeps five, removes each after its duration and refuses use outside the provider', () => {
    let api: ToastApi | undefined;
    function Probe() {
      api = useToast();
      return null;
    }
    render(
      <ToastProvider>
        <Probe />
      </ToastProvider>,
    );
    act(() => {
      for (let n = 1; n <= 6; n += 1) api!.info(`toast ${n}`, n === 2 ? 1000 : 4000);
    });
    expect(screen.getAllByRole('status').map((node) => node.textContent)).toEqual(['toast 2', 'toast 3', 'toast 4', 'toast 5', 'toast 6']);
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getAllByRole('status')).toHaveLength(4);
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.queryAllByRole('status')).toHaveLength(0);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useToast())).toThrow('useToast must be used within <ToastProvider>');
  });
});

describe('alert stack', () => {
  const item = (id: string): AlertItem => ({ id, type: 'error', source: 'klipper', titleKey: 'pp.klipperError', message: id });
  const alerts = (ids: string[]): PrinterAlerts => ({
    visible: ids.map(item),
    mute: vi.fn(),
    restartActions: { restarting: false, runRestart: vi.fn(), dialog: <></> },
  });

  it('stacks all but the first, collapses after five seconds unless hovered and toggles on click', () => {
    render(<AlertStack alerts={alerts(['first', 'second', 'third'])} />);
    const stacked = screen.getAllByTestId('stacked-alert');
    expect(stacked.map((node) => node.dataset.expanded)).toEqual(['true', 'true']);
    fireEvent.pointerEnter(stacked[1]!);
    act(() => void vi.advanceTimersByTime(5000));
    expect(stacked.map((node) => node.dataset.expanded)).toEqual(['false', 'true']);
    fireEvent.click(stacked[0]!.querySelector('button')!);
    expect(stacked[0]!.dataset.expanded).toBe('true');
    expect(stacked[0]!.textContent).toContain('FIRMWARE_RESTART');
  });
});

describe('power switches', () => {
  it('asks a printer without the power component once only', async () => {
    const fetch = vi.fn(async () => new Response('{}', { status: 404 }));
    moonraker.value = { client: { fetch }, klippy: { state: 'ready', message: '' }, isConnected: true, status: null, wsConnected: true, error: null };
    render(<PowerSwitches />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(35000)));
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('flips a switch after the printer accepted the change', async () => {
    const fetch = vi.fn(async (path: string) =>
      path.includes('devices') ? new Response(JSON.stringify({ result: { devices: [{ device: 'door_lock', status: 'off' }] } })) : new Response('{"result":{}}'),
    );
    moonraker.value = { client: { fetch }, klippy: { state: 'ready', message: '' }, isConnected: true, status: null, wsConnected: true, error: null };
    render(<PowerSwitches />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    const button = screen.getByRole('switch');
    expect(button.getAttribute('aria-label')).toBe('pp.door: pp.off');
    fireEvent.click(button);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(fetch).toHaveBeenLastCalledWith('/machine/device_power/device?device=door_lock&action=on', { method: 'POST' });
    expect(button.getAttribute('aria-checked')).toBe('true');
  });
});

describe('endpoint watcher', () => {
  it('re-resolves four times in a minute of lost connection and reports a new port', async () => {
    moonraker.value = { isConnected: false };
    endpoint.resolve.mockImplementation(async () => ({ status: 'ok', endpoint: { baseUrl: 'http://10.0.0.9:7125', port: endpoint.resolve.mock.calls.length < 4 ? 7200 : 7125 } }));
    const onChange = vi.fn();
    const target = { source: 'local' as const, host: '10.0.0.9', port: null, credentials: null };
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    renderHook(() => useEndpointWatcher(target, { baseUrl: 'http://10.0.0.9:7200', port: 7200, headers: {} }, () => ({}), onChange));
    await act(async () => void (await vi.advanceTimersByTimeAsync(60000)));
    expect(endpoint.resolve).toHaveBeenCalledTimes(4);
    expect(endpoint.resolve.mock.calls.every(([, options]) => options.force === true)).toBe(true);
    expect(onChange).toHaveBeenCalledWith({ baseUrl: 'http://10.0.0.9:7125', port: 7125 });
  });
});

describe('error boundary', () => {
  it('shows the error and goes home on retry', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error('tile exploded');
    }
    render(
      <MemoryRouter initialEntries={['/printer/7']}>
        <Routes>
          <Route path="/" element={<p>home</p>} />
          <Route
            path="/printer/:id"
            element={
              <PageErrorBoundary>
                <Broken />
              </PageErrorBoundary>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByTestId('printer-page-error').textContent).toContain('tile exploded');
    fireEvent.click(screen.getByRole('button'));
    expect(screen.getByText('home')).toBeTruthy();
  });
});

describe('capability detection', () => {
  it('retries an incomplete record after 5 s, then 10 s, and stops once complete', async () => {
    const answers: Record<string, unknown> = { '/printer/objects/list': { objects: [] } };
    const calls: string[] = [];
    const client = {
      url: 'http://10.0.0.77:7125',
      async get(path: string) {
        calls.push(path);
        return { success: true, data: answers[path] };
      },
      async fetch(path: string) {
        calls.push(path);
        if (!(path in answers)) throw new TypeError('offline');
        return new Response(JSON.stringify({ result: answers[path] }));
      },
    };
    moonraker.value = { client };
    renderHook(() => useCapabilityDetection(true));
    const infoCalls = () => calls.filter((path) => path === '/server/info').length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(infoCalls()).toBe(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(infoCalls()).toBe(2);
    answers['/server/info'] = { components: [] };
    await act(async () => void (await vi.advanceTimersByTimeAsync(10000)));
    expect(infoCalls()).toBe(3);
    await act(async () => void (await vi.advanceTimersByTimeAsync(120000)));
    expect(infoCalls()).toBe(3);
    expect(calls.filter((path) => path === '/printer/objects/list')).toHaveLength(1);
  });
});
