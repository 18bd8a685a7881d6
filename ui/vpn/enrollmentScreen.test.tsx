import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Reply = { status: number; body?: unknown };
const hub = vi.hoisted(() => ({
  script: new Map<string, Reply[]>(),
  log: [] as string[],
  host: { printers: [] as unknown[], setHubLink: vi.fn(), refreshPrinters: vi.fn() },
}));

vi.mock('../services/hub/apiClient', () => ({
  hubRequest: vi.fn(async (path: string, init: RequestInit) => {
    const key = `${init.method ?? 'GET'} ${path}`;
    hub.log.push(key);
    const queue = hub.script.get(key) ?? [];
    const reply = queue.length > 1 ? queue.shift()! : (queue[0] ?? { status: 404 });
    return new Response(reply.body === undefined ? null : JSON.stringify(reply.body), { status: reply.status });
  }),
}));
vi.mock('../services/printers', () => ({ usePrinterContext: () => hub.host }));
vi.mock('./useSshLogin', () => ({ useSshLogin: () => null }));
vi.mock('../services/vpn/VPNProvider', () => ({
  useVPN: () => ({ connectForPrinter: vi.fn(), printerVpnBusy: false, printerVpnFailed: false, vpnProfileEnabled: false, isMacOS: false }),
}));

import { i18n, initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { EnrollmentScreen } from './EnrollmentScreen';

initI18n([vpnTexts]);
const printer = { id: 'local:1', name: 'Voron', host: '192.168.1.20', port: null, catalogModelKey: null };
const ticket = { ticket_id: 7, expires_at: 1, channel: 'stable', install_command: 'curl -fsSL https://hub/i/7 | sudo sh' };
const status = (state: string, tunnel_up: boolean, device_id: number | null) => ({ status: 200, body: { ticket_id: 7, state, tunnel_up, device_id } });
const phase = () => document.querySelector('[data-enrollment-phase]')?.getAttribute('data-enrollment-phase');
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  vi.useFakeTimers();
  hub.script.clear();
  hub.log.length = 0;
  hub.host.setHubLink.mockReset();
  hub.host.refreshPrinters.mockReset();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('EnrollmentScreen', () => {
  it('issues a ticket, links the printer once while connecting, and becomes ready when the device is online', async () => {
    hub.script.set('POST /api/v1/enrollment-tickets', [{ status: 201, body: ticket }]);
    hub.script.set('GET /api/v1/enrollment-tickets/7', [status('pending', false, null), status('bound', false, 42), status('bound', false, 42), { status: 404 }]);
    hub.script.set('GET /api/v1/devices', [
      { status: 200, body: { devices: [{ id: 42, vpn: { online: false } }] } },
      { status: 200, body: { devices: [{ id: 42, vpn: { online: true } }] } },
    ]);
    render(<EnrollmentScreen printer={printer} token="tok" close={() => undefined} />);
    await tick(0);
    expect(phase()).toBe('pending');
    expect(screen.getByText(ticket.install_command)).toBeTruthy();
    expect(document.querySelector('[data-enrollment-step]')?.getAttribute('data-enrollment-step')).toBe('0');
    await tick(3000);
    expect(phase()).toBe('pending');
    await tick(3000);
    expect(phase()).toBe('connecting');
    await tick(3000);
    expect(hub.host.setHubLink).toHaveBeenCalledTimes(1);
    expect(hub.host.setHubLink).toHaveBeenCalledWith('local:1', 42, 'stable');
    await tick(3000); // 404 with a known device: the device list takes over
    await tick(3000);
    expect(phase()).toBe('connecting');
    await tick(3000);
    expect(phase()).toBe('ready');
    expect(hub.host.setHubLink).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Your printer now opens from any network')).toBeTruthy();
    expect(screen.queryByText('Allow VPN')).toBeNull();
  });

  it('shows the hourly limit on 429 and issues again on "Try again"', async () => {
    hub.script.set('POST /api/v1/enrollment-tickets', [
      { status: 429, body: { detail: 'slow down' } },
      { status: 201, body: ticket },
    ]);
    render(<EnrollmentScreen printer={printer} token="tok" close={() => undefined} />);
    await tick(0);
    expect(phase()).toBe('limited');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await tick(0);
    expect(phase()).toBe('pending');
    expect(hub.log.filter((l) => l.startsWith('POST'))).toHaveLength(2);
  });

  it('times out 180 s after connecting began and checks again with a fresh limit', async () => {
    hub.script.set('POST /api/v1/enrollment-tickets', [{ status: 201, body: ticket }]);
    hub.script.set('GET /api/v1/enrollment-tickets/7', [status('bound', false, 42)]);
    render(<EnrollmentScreen printer={printer} token="tok" close={() => undefined} />);
    await tick(0);
    await tick(3000);
    expect(phase()).toBe('connecting');
    await tick(179_000);
    expect(phase()).toBe('connecting');
    await tick(1_000);
    expect(phase()).toBe('timeout');
    fireEvent.click(screen.getByRole('button', { name: 'Check again' }));
    await tick(0);
    expect(phase()).toBe('connecting');
    await tick(179_000);
    expect(phase()).toBe('connecting');
  });
});
