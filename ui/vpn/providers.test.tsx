import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';

const shell = vi.hoisted(() => ({
  answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
  calls: [] as [string, Record<string, unknown> | undefined][],
  handler: null as ((event: { payload: unknown }) => void) | null,
  auth: { isAuthenticated: true, authToken: 'tok' as string | null },
}));

vi.mock('../framework', () => ({
  isBackendAvailable: () => true,
  invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
    shell.calls.push([command, args]);
    const answer = shell.answers.get(command.replace(/^plugin:\w+\|/, ''));
    if (!answer) return null;
    return answer(args ?? {});
  }),
  listen: vi.fn(async (_name: string, handler: (event: { payload: unknown }) => void) => {
    shell.handler = handler;
    return () => (shell.handler = null);
  }),
}));
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => shell.auth }));
vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

import { initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { VPNStatusProvider, useVPNStatus, type VPNStatusValue } from '../services/vpn/VPNStatusProvider';
import { VPNProvider, useVPN, type VPNValue } from '../services/vpn/VPNProvider';
import { disconnectIntent } from '../services/vpn/disconnectIntent';

const called = (command: string) => shell.calls.filter(([name]) => name.endsWith(`|${command}`));
const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

let statusView: VPNStatusValue;
let vpnView: VPNValue;
function Probe() {
  statusView = useVPNStatus();
  vpnView = useVPN();
  return null;
}
function mount(enabled = true, children: ReactNode = <Probe />) {
  return render(
    <VPNStatusProvider enabled={enabled}>
      <VPNProvider>{children}</VPNProvider>
    </VPNStatusProvider>,
  );
}

initI18n([vpnTexts]);

beforeEach(() => {
  vi.useFakeTimers();
  shell.answers.clear();
  shell.calls.length = 0;
  shell.auth = { isAuthenticated: true, authToken: 'tok' };
  shell.answers.set('vpn_status', () => 'Disconnected');
  disconnectIntent.clearDisconnectRequest();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('VPNStatusProvider', () => {
  it('polls every 15 s, every 5 s in a transition, and back', async () => {
    mount();
    await flush();
    const polls = () => called('vpn_status').length;
    const start = polls();
    await advance(15_000);
    expect(polls()).toBe(start + 1);
    act(() => shell.handler?.({ payload: 'Connecting' }));
    expect(statusView.status.status).toBe('connecting');
    shell.answers.set('vpn_status', () => 'Connecting');
    await advance(5_000);
    expect(polls()).toBe(start + 2);
    act(() => shell.handler?.({ payload: 'Connected' }));
    await advance(5_000);
    expect(polls()).toBe(start + 2);
    await advance(10_000);
    expect(polls()).toBe(start + 3);
  });

  it('after beginTransition a "connecting" event keeps the interval; a stale poll is dropped', async () => {
    mount();
    await flush();
    let release!: (value: unknown) => void;
    shell.answers.set('vpn_status', () => new Promise((resolve) => (release = resolve)));
    act(() => statusView.beginTransition('connecting'));
    await advance(15_000); // a poll is now on its way
    act(() => shell.handler?.({ payload: 'Connecting' }));
    await act(async () => release('Disconnected'));
    expect(statusView.status.status).toBe('connecting');
    const polls = called('vpn_status').length;
    shell.answers.set('vpn_status', () => 'Connecting');
    await advance(5_000);
    expect(called('vpn_status').length).toBe(polls); // still the 15 s interval
    await advance(10_000);
    expect(called('vpn_status').length).toBe(polls + 1);
  });

  it('ignores a contradicting poll 5 s into a connect and applies it after 20 s', async () => {
    mount();
    await flush();
    act(() => statusView.beginTransition('connecting'));
    await act(async () => statusView.refresh());
    expect(statusView.status.status).toBe('connecting');
    await advance(21_000);
    await act(async () => statusView.refresh());
    expect(statusView.status.status).toBe('disconnected');
  });

  it('a failed poll shows an error without a message', async () => {
    shell.answers.set('vpn_status', () => Promise.reject('ipc down'));
    mount();
    await flush();
    expect(statusView.status).toEqual({ status: 'error', connected: false });
    expect(statusView.loading).toBe(false);
  });
});

describe('VPNProvider', () => {
  it.each([
    [true, 1],
    ['true', 0],
    [null, 0],
  ])('auto-connect stored as %j connects %i times, 1 s later', async (stored, connects) => {
    shell.answers.set('settings_get', () => stored);
    shell.answers.set('vpn_quick_connect', () => 'Connected');
    mount();
    await flush();
    expect(called('vpn_quick_connect')).toHaveLength(0);
    await advance(1_000);
    expect(called('vpn_quick_connect')).toHaveLength(connects);
    if (connects) expect(called('vpn_quick_connect')[0][1]).toEqual({ accessToken: 'tok' });
  });

  it('does not auto-connect while the user asked to disconnect', async () => {
    shell.answers.set('settings_get', () => true);
    await disconnectIntent.requestDisconnect();
    mount();
    await advance(2_000);
    expect(called('vpn_quick_connect')).toHaveLength(0);
  });

  it('syncs the configuration 500 ms after sign-in and names the computer', async () => {
    shell.answers.set('pc_name', () => Promise.reject('not on Linux'));
    mount();
    await advance(400);
    expect(called('vpn_sync_config')).toHaveLength(0);
    await advance(100);
    expect(called('vpn_sync_config')[0][1]).toEqual({ accessToken: 'tok' });
    expect(vpnView.pcName).toBe('Unknown Device');
  });

  it('on Linux connectForPrinter only reports the failure', async () => {
    mount();
    await flush();
    await act(async () => vpnView.connectForPrinter(true));
    expect(vpnView.printerVpnFailed).toBe(true);
    expect(vpnView.printerVpnBusy).toBe(false);
    expect(vpnView.isMacOS).toBe(false);
    expect(vpnView.vpnProfileEnabled).toBe(false);
    expect(called('vpn_quick_connect')).toHaveLength(0);
    expect(called('vpn_profile_enabled')).toHaveLength(0);
  });

  it('connectForPrinter gates: disconnect asked, status, no token, 30 s throttle vs user-initiated', async () => {
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' });
    shell.answers.set('vpn_profile_enabled', () => true);
    shell.answers.set('vpn_quick_connect', () => 'Disconnected');
    mount();
    await flush();
    const attempts = () => called('vpn_quick_connect').length;

    await act(async () => vpnView.connectForPrinter());
    expect(attempts()).toBe(1);
    expect(called('vpn_quick_connect')[0][1]).toEqual({ accessToken: 'tok', existingProfileOnly: true });
    await advance(10_000);
    await act(async () => vpnView.connectForPrinter());
    expect(attempts()).toBe(1);
    await act(async () => vpnView.connectForPrinter(false, true));
    expect(attempts()).toBe(2);

    await act(async () => disconnectIntent.requestDisconnect());
    await advance(31_000);
    await act(async () => vpnView.connectForPrinter());
    expect(attempts()).toBe(2);
    await act(async () => vpnView.connectForPrinter(true));
    expect(attempts()).toBe(3);
    expect(called('vpn_quick_connect')[2][1]).toEqual({ accessToken: 'tok', existingProfileOnly: false });

    shell.answers.set('vpn_status', () => 'Connecting');
    act(() => shell.handler?.({ payload: 'Connecting' }));
    await advance(31_000);
    await act(async () => vpnView.connectForPrinter(true));
    expect(attempts()).toBe(3);
  });

  it('connectForPrinter sends no connect once the account switched during its profile check', async () => {
    vi.stubGlobal('navigator', { userAgent: 'mac' });
    const held: ((enabled: boolean) => void)[] = [];
    shell.answers.set('vpn_profile_enabled', () => new Promise((resolve) => held.push(resolve)));
    const view = mount();
    await flush();
    let attempt!: Promise<void>;
    act(() => void (attempt = vpnView.connectForPrinter()));
    await flush();
    shell.auth = { isAuthenticated: true, authToken: 'other' };
    view.rerender(
      <VPNStatusProvider enabled>
        <VPNProvider>
          <Probe />
        </VPNProvider>
      </VPNStatusProvider>,
    );
    await act(async () => {
      held.at(-1)!(true);
      await attempt;
    });
    expect(called('vpn_quick_connect'), "a connect went out with the previous account's token").toHaveLength(0);
    expect(vpnView.printerVpnBusy).toBe(false);
  });

  it('connectForPrinter does nothing without a token', async () => {
    vi.stubGlobal('navigator', { userAgent: 'mac' });
    shell.auth = { isAuthenticated: true, authToken: null };
    mount();
    await flush();
    const profileReads = called('vpn_profile_enabled').length;
    await act(async () => vpnView.connectForPrinter(true));
    expect(vpnView.printerVpnBusy).toBe(false);
    expect(vpnView.printerVpnFailed).toBe(false);
    expect(called('vpn_profile_enabled')).toHaveLength(profileReads);
  });

  it('a key mismatch opens the re-registration dialog; confirming resets, recovers and reports success', async () => {
    shell.answers.set('vpn_quick_connect', () => Promise.reject('Network error: Server returned 409 Conflict: {"detail":"PUBLIC_KEY_MISMATCH"}'));
    shell.answers.set('vpn_recover_keys', () => 'AbCdEfGhIjK=');
    shell.answers.set('vpn_registration_status', () => ({ is_registered: false }));
    mount();
    await flush();
    await act(async () => vpnView.connectVPN());
    expect(vpnView.wireGuardStatus).toBe('error');
    expect(vpnView.showReRegistrationModal).toBe(true);
    await act(async () => vpnView.confirmReRegistration());
    expect(shell.calls.map(([name]) => name).filter((n) => /force_reset|recover_keys/.test(n))).toEqual(['plugin:vpn|vpn_force_reset', 'plugin:vpn|vpn_recover_keys']);
    expect(vpnView.showReRegistrationModal).toBe(false);
    expect(vpnView.showSuccessModal).toBe(true);
    expect(vpnView.successMessage).toMatch(/успешно|successfully/);
    expect(vpnView.isReRegistering).toBe(false);
    expect(called('vpn_quick_connect')).toHaveLength(1);
  });

  it('a failed re-registration alerts and keeps the dialog', async () => {
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    shell.answers.set('vpn_force_reset', () => Promise.reject('keyring locked'));
    mount();
    await flush();
    act(() => vpnView.handlePublicKeyMismatch());
    await act(async () => vpnView.confirmReRegistration());
    expect(alert).toHaveBeenCalledWith(expect.stringContaining('keyring locked'));
    expect(vpnView.showReRegistrationModal).toBe(true);
    expect(vpnView.isReRegistering).toBe(false);
  });

  it('runs the callback 500 ms after a successful connect; stops when the hub dropped the registration', async () => {
    shell.answers.set('vpn_quick_connect', () => 'Connected');
    shell.answers.set('vpn_registration_status', () => ({ is_registered: false }));
    const done = vi.fn();
    mount();
    await flush();
    await act(async () => vpnView.connectVPN(done));
    await advance(499);
    expect(done).not.toHaveBeenCalled();
    await advance(1);
    expect(done).toHaveBeenCalledOnce();
    await advance(59_000);
    expect(called('vpn_stop')).toHaveLength(0);
    await advance(1_000);
    expect(called('vpn_stop')).toHaveLength(1);
  });

  it('hands the authorised routes over while connected and drops them on sign-out, with every timer stopped', async () => {
    shell.answers.set('vpn_status', () => 'Connected');
    shell.answers.set('vpn_registration_status', () => ({ is_registered: true, active_allowed_ips: ['10.1.0.0/24'] }));
    shell.answers.set('vpn_quick_connect', () => 'Connected');
    const view = mount();
    await flush();
    expect(vpnView.allowedIPs).toEqual(['10.1.0.0/24']);
    const reads = called('vpn_registration_status').length;
    await advance(15_000); // a poll repeating "connected" keeps the routes
    expect(called('vpn_registration_status')).toHaveLength(reads);
    expect(vpnView.allowedIPs).toEqual(['10.1.0.0/24']);
    await act(async () => vpnView.connectVPN());
    shell.auth = { isAuthenticated: false, authToken: null };
    view.rerender(
      <VPNStatusProvider enabled={false}>
        <VPNProvider>
          <Probe />
        </VPNProvider>
      </VPNStatusProvider>,
    );
    await flush();
    expect(vpnView.allowedIPs).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('drops a route answer started under the previous token once the account switched', async () => {
    shell.answers.set('vpn_status', () => 'Connected');
    const held: ((answer: unknown) => void)[] = [];
    shell.answers.set('vpn_registration_status', () => new Promise((resolve) => held.push(resolve)));
    const view = mount();
    await flush();
    expect(held).toHaveLength(1);
    shell.auth = { isAuthenticated: true, authToken: 'other' };
    view.rerender(
      <VPNStatusProvider enabled>
        <VPNProvider>
          <Probe />
        </VPNProvider>
      </VPNStatusProvider>,
    );
    await flush();
    expect(held).toHaveLength(2);
    await act(async () => held[1]({ is_registered: true, active_allowed_ips: ['10.2.0.0/24'] }));
    await act(async () => held[0]({ is_registered: true, active_allowed_ips: ['10.1.0.0/24'] }));
    expect(vpnView.allowedIPs, "the previous account's routes replaced the current ones").toEqual(['10.2.0.0/24']);
  });

  it('fails outside its providers', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useVPNStatus must be used within a VPNStatusProvider');
    function VpnOnly() {
      useVPN();
      return null;
    }
    expect(() => render(<VpnOnly />)).toThrow('useVPN must be used within VPNProvider');
    quiet.mockRestore();
  });
});
