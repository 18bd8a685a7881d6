import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  calls: [] as [string, unknown][],
  answers: new Map<string, (args: unknown) => unknown>(),
  events: new Map<string, (event: { payload: unknown }) => void>(),
  client: {
    url: 'http://192.168.1.20:7200',
    fetch: vi.fn(),
    nativeRequest: vi.fn(() => ({ url: '', authToken: 'paired-tok' as string | null, apiKey: null })),
  },
}));
vi.mock('../framework', () => ({
  isBackendAvailable: () => true,
  invoke: vi.fn(async (command: string, args: unknown) => {
    shell.calls.push([command, args]);
    const answer = shell.answers.get(command);
    return answer ? answer(args) : null;
  }),
  listen: vi.fn(async (event: string, handler: (event: { payload: unknown }) => void) => {
    shell.events.set(event, handler);
    return () => shell.events.delete(event);
  }),
}));
vi.mock('../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client: shell.client }) }));
vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

import { i18n, initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { PairedDevicesPanel } from './PairedDevicesPanel';
import { SshAccessCard } from './SshAccessCard';

initI18n([vpnTexts]);
const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
const json = (status: number, body?: unknown) => new Response(body === undefined ? null : JSON.stringify(body), { status });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  shell.calls.length = 0;
  shell.answers.clear();
  shell.events.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('SshAccessCard', () => {
  it('opens the tunnel with the page client’s own bearer, shows the command and closes on leaving', async () => {
    shell.client.fetch.mockResolvedValue(json(200, { listening: true }));
    shell.answers.set('open_ssh_tunnel', () => ({ port: 2222 }));
    const view = render(<SshAccessCard />);
    await flush();
    expect(shell.client.fetch).toHaveBeenCalledWith('/quorvane/ssh/status');
    expect(screen.getByText('The port closes itself after 15 minutes of inactivity')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    expect(shell.calls).toContainEqual(['open_ssh_tunnel', { baseUrl: 'http://192.168.1.20:7200', token: 'paired-tok' }]);
    expect(shell.calls.some(([name]) => name === 'plugin:auth|get_token')).toBe(false);
    expect(document.querySelector('[data-ssh-command]')?.textContent).toBe('ssh -p 2222 <пользователь>@127.0.0.1');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
    const closes = shell.calls.filter(([name]) => name === 'close_ssh_tunnel').length;
    view.unmount();
    await flush();
    expect(shell.calls.filter(([name]) => name === 'close_ssh_tunnel')).toHaveLength(closes + 1);
  });

  it.each([
    ['idle', 'The port closed after 15 minutes of inactivity'],
    ['error', 'The port closed after an error'],
  ])('says the port closed by itself (%s) and opens a new one', async (reason, note) => {
    shell.client.fetch.mockResolvedValue(json(200, { listening: true, suggested_user: 'pi' }));
    const ports = [2222, 2223];
    shell.answers.set('open_ssh_tunnel', () => ({ port: ports.shift() }));
    const view = render(<SshAccessCard />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    const command = () => document.querySelector('[data-ssh-command]')?.textContent ?? null;
    const report = (payload: unknown) => act(() => shell.events.get('ssh-tunnel-closed')!({ payload }));

    // An earlier tunnel's port, and reports of no known shape, leave the open port shown.
    for (const payload of [{ port: 9999, reason }, { port: '2222', reason }, { port: 2222, reason: 'user' }, null]) {
      await report(payload);
      expect(command(), JSON.stringify(payload)).toBe('ssh -p 2222 pi@127.0.0.1');
    }
    await report({ port: 2222, reason });
    expect(command(), 'the report of the open port ends it').toBeNull();
    expect(screen.getByRole('status').textContent).toBe(note);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    expect(command()).toBe('ssh -p 2223 pi@127.0.0.1');
    expect(screen.queryByRole('status')).toBeNull();

    view.unmount();
    expect(shell.events.has('ssh-tunnel-closed'), 'the card stops listening when it leaves').toBe(false);
  });

  it('shows no closed note after the user’s own close', async () => {
    shell.client.fetch.mockResolvedValue(json(200, { listening: true }));
    shell.answers.set('open_ssh_tunnel', () => ({ port: 2222 }));
    render(<SshAccessCard />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await flush();
    // A report that crossed the close on its way finds no open port.
    await act(() => shell.events.get('ssh-tunnel-closed')!({ payload: { port: 2222, reason: 'idle' } }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
  });

  it.each([
    [json(404), "This printer's daemon has no SSH route — update Quorvane"],
    [json(200, { listening: 'yes' }), "This printer's daemon has no SSH route — update Quorvane"],
    [json(403), 'Administrator rights required'],
    [json(200, { listening: false }), 'SSH is not running on the printer'],
  ])('shows the note for %#', async (reply, note) => {
    shell.client.fetch.mockResolvedValue(reply);
    render(<SshAccessCard />);
    await flush();
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Open' })).toBeNull();
  });

  it('keeps the panel as it was when the tunnel does not open', async () => {
    shell.client.fetch.mockResolvedValue(json(200, { listening: true, suggested_user: 'pi' }));
    shell.answers.set('open_ssh_tunnel', () => Promise.reject('listener busy'));
    render(<SshAccessCard />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
    expect(document.querySelector('[data-ssh-command]')).toBeNull();
  });
});

describe('PairedDevicesPanel', () => {
  const printer = { source: 'local', id: 'local:1', name: 'Voron', host: '192.168.1.20', port: null, addedAt: '2025-01-01' };
  let list: unknown[];
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    localStorage.setItem('kelvora:local-printers', JSON.stringify([printer]));
    shell.answers.set('plugin:auth|get_paired_token', () => 'paired-tok');
    list = [
      { id: 'd1', name: 'Phone', role: 'operator', status: 'pending' },
      { id: 'd2', name: 'Laptop', role: 'viewer', status: 'active' },
      { id: 'd3', name: 'No status', role: 'viewer' },
    ];
    fetchMock = vi.fn(async (url: string) => (url.endsWith('/devices') ? json(200, { devices: list }) : json(204)));
    vi.stubGlobal('fetch', fetchMock);
  });
  const lists = () => fetchMock.mock.calls.filter(([url]) => String(url).endsWith('/devices')).length;

  it('lists pending and active devices, approves with the chosen role and reloads', async () => {
    render(<PairedDevicesPanel printerId="local:1" />);
    await flush();
    expect([...document.querySelectorAll('[data-paired-device]')].map((d) => d.getAttribute('data-paired-device'))).toEqual(['d1', 'd2']);
    expect(screen.getByText('Waiting for approval')).toBeTruthy();
    expect(screen.getByText('Already working')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await flush();
    const approve = fetchMock.mock.calls.find(([url]) => String(url).endsWith('/d1/approve'));
    expect(approve?.[0]).toBe('http://192.168.1.20:7200/quorvane/pair/d1/approve');
    expect(approve?.[1].body).toBe('{"role":"operator"}');
    expect(lists()).toBe(2);
  });

  it('shows a refusal reason, and reloads silently when the device is gone', async () => {
    fetchMock.mockImplementation(async (url: string, init: RequestInit) => {
      if (String(url).endsWith('/devices')) return json(200, { devices: list });
      return init.method === 'POST' ? json(400, { error: 'too_many' }) : json(404);
    });
    render(<PairedDevicesPanel printerId="local:1" />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('too_many');
    expect(lists()).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Revoke' }));
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(lists()).toBe(2);
  });

  it.each([
    [403, "Only the printer's owner can manage devices."],
    [401, "This printer's pairing is stale. Pair it again."],
    [500, 'The printer is not responding.'],
  ])('a list answered %i says so', async (status, note) => {
    fetchMock.mockResolvedValue(json(status));
    render(<PairedDevicesPanel printerId="local:1" />);
    await flush();
    expect(screen.getByText(new RegExp(note.replace(/[.?]/g, '\\$&')))).toBeTruthy();
  });

  it('shows nothing for a printer without a paired token', async () => {
    shell.answers.set('plugin:auth|get_paired_token', () => null);
    const view = render(<PairedDevicesPanel printerId="local:1" />);
    await flush();
    expect(view.container.innerHTML).toBe('');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
