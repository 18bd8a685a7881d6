import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
  calls: [] as string[],
  handler: null as ((event: { payload: unknown }) => void) | null,
}));
vi.mock('../framework', () => ({
  isBackendAvailable: () => true,
  invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
    const name = command.replace(/^plugin:\w+\|/, '');
    shell.calls.push(name);
    return shell.answers.get(name)?.(args ?? {}) ?? null;
  }),
  listen: vi.fn(async (_name: string, handler: (event: { payload: unknown }) => void) => {
    shell.handler = handler;
    return () => undefined;
  }),
}));
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => ({ isAuthenticated: true, authToken: 'tok' }) }));
vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

import { i18n, initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { VPNStatusProvider } from '../services/vpn/VPNStatusProvider';
import { VPNProvider } from '../services/vpn/VPNProvider';
import { VPNPage } from './VPNPage';
import { ReRegistrationModal } from './ReRegistrationModal';
import { useVPN } from '../services/vpn/VPNProvider';

initI18n([vpnTexts]);
const alert = vi.fn();

// The dialog as the layout hosts it.
function ReRegistration() {
  const vpn = useVPN();
  return <ReRegistrationModal isOpen={vpn.showReRegistrationModal} onConfirm={vpn.confirmReRegistration} onCancel={vpn.cancelReRegistration} />;
}

function mount() {
  return render(
    <VPNStatusProvider enabled>
      <VPNProvider>
        <VPNPage />
        <ReRegistration />
      </VPNProvider>
    </VPNStatusProvider>,
  );
}
const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  vi.useFakeTimers();
  vi.stubGlobal('alert', alert);
  alert.mockReset();
  shell.answers.clear();
  shell.calls.length = 0;
  shell.answers.set('vpn_status', () => 'Disconnected');
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('VPN page', () => {
  it('shows the Linux subtitle, the disconnected state and keeps the button disabled 1 s after an action', async () => {
    shell.answers.set('vpn_quick_connect', () => Promise.reject('Network error: hub unreachable'));
    mount();
    await settle();
    expect(screen.getByText(/• KelvoraVPN Tunnel/)).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('VPN Disconnected');
    const button = screen.getByRole('button', { name: 'Connect VPN' });
    fireEvent.click(button);
    await settle();
    expect(alert).toHaveBeenCalledWith('Connection error: Network error: hub unreachable');
    expect((screen.getByRole('button', { name: 'Connecting...' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(999));
    expect((screen.getByRole('button', { name: 'Connecting...' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect((screen.getByRole('button', { name: 'Connect VPN' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('opens the re-registration dialog for a key mismatch without an alert', async () => {
    shell.answers.set('vpn_quick_connect', () => ({ Error: { message: '409 {"detail":"PUBLIC_KEY_MISMATCH"}' } }));
    mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Connect VPN' }));
    await settle();
    expect(alert).not.toHaveBeenCalled();
    expect(screen.getByText('Re-registration Required')).toBeTruthy();
  });

  it('says nothing when the tunnel is up despite a failed call', async () => {
    shell.answers.set('vpn_quick_connect', () => Promise.reject('timed out'));
    mount();
    await settle();
    shell.answers.set('vpn_status', () => ({ Connected: null }));
    fireEvent.click(screen.getByRole('button', { name: 'Connect VPN' }));
    await settle();
    expect(alert).not.toHaveBeenCalled();
  });

  it('disconnects only after the connect in flight settles', async () => {
    shell.answers.set('vpn_status', () => 'Connected');
    let finish!: (value: unknown) => void;
    shell.answers.set('vpn_quick_connect', () => new Promise((resolve) => (finish = resolve)));
    mount();
    await settle();
    const { disconnectIntent } = await import('../services/vpn/disconnectIntent');
    disconnectIntent.trackConnect(new Promise((resolve) => (finish = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    await settle();
    expect(shell.calls).not.toContain('vpn_stop');
    await act(async () => finish('Connected'));
    await settle();
    expect(shell.calls).toContain('vpn_stop');
  });

  it('reads the diagnostics', async () => {
    shell.answers.set('vpn_get_config', () => ({ address: '10.99.0.2/24', server_endpoint: 'hub:51820', allowed_ips: ['10.1.0.0/24, 10.2.0.5', '10.3.0.0/16'] }));
    shell.answers.set('vpn_runtime_status', () => ({ handshake_age_sec: 179, rx_bytes: 1_572_864, tx_bytes: 2048, interface: 'kelvora0', endpoint: null }));
    mount();
    await settle();
    const card = document.querySelector('[data-vpn-diagnostics]') as HTMLElement;
    for (const text of ['179 s ago', '1.5 MB', '2.0 KB', 'kelvora0', '10.99.0.2/24', 'hub:51820', 'Routes (3)', '10.1.0.0/24, 10.2.0.5, 10.3.0.0/16']) {
      expect(card.textContent).toContain(text);
    }
    shell.answers.set('vpn_runtime_status', () => Promise.reject(''));
    shell.answers.set('vpn_get_config', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(card.textContent).toContain('no data');
    expect(card.textContent).toContain('Routes (0)');
    expect(card.textContent).not.toContain('kelvora0');
  });

  it('reads the diagnostics again when the shown state changes, so both tell the same', async () => {
    shell.answers.set('vpn_status', () => 'Disconnected');
    shell.answers.set('vpn_runtime_status', () => Promise.reject('Tunnel is not running'));
    mount();
    await settle();
    const card = document.querySelector('[data-vpn-diagnostics]') as HTMLElement;
    expect(card.textContent).toContain('Tunnel is not running');
    shell.answers.set('vpn_status', () => 'Connected');
    shell.answers.set('vpn_runtime_status', () => ({ handshake_age_sec: 4, rx_bytes: 10, tx_bytes: 20, interface: 'kelvora0' }));
    await act(async () => shell.handler!({ payload: 'Connected' }));
    await settle();
    expect(screen.getByText('VPN Connected')).toBeTruthy();
    expect(card.textContent).toContain('4 s ago');
    expect(card.textContent).not.toContain('Tunnel is not running');
  });

  it('flips and stores the automatic connection, from a boolean only', async () => {
    shell.answers.set('settings_get', () => 'true');
    mount();
    await settle();
    const card = document.querySelector('[data-vpn-auto-connect]') as HTMLElement;
    expect(card.dataset.vpnAutoConnect).toBe('false');
    fireEvent.click(card);
    await settle();
    expect(card.dataset.vpnAutoConnect).toBe('true');
    expect(shell.calls).toContain('settings_set');

    shell.answers.set('settings_set', () => Promise.reject('Failed to write settings: No space left on device'));
    fireEvent.click(card);
    await settle();
    expect(card.dataset.vpnAutoConnect).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('The setting was not saved: Failed to write settings: No space left on device');
    shell.answers.delete('settings_set');
    fireEvent.click(card);
    await settle();
    expect(card.dataset.vpnAutoConnect).toBe('false');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
