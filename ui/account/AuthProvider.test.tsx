import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  restoreSession: vi.fn(),
  refresh: vi.fn(),
  status: vi.fn(),
  loginNative: vi.fn(),
  mfaSubmit: vi.fn(),
  logout: vi.fn(),
  biometricAvailable: vi.fn(),
  biometricAuthenticate: vi.fn(),
}));

vi.mock('../services/hub/backendApi', () => ({ backendApi: api }));
vi.mock('../framework', () => import('../services/session/testDoubles'));
vi.mock('../framework/logger', () => import('../services/session/testDoubles'));

import { i18n, initI18n } from '../services/i18n';
import { events } from '../services/session/testDoubles';
import { AuthProvider, useAuth, type AuthContextValue } from '../services/session/AuthProvider';

initI18n([]);

const NOW = Date.UTC(2026, 0, 1) / 1000;
const token = (exp?: number) => `h.${btoa(JSON.stringify(exp === undefined ? { sub: 'a' } : { sub: 'a', exp }))}.s`;
const authenticated = (t: string) => ({ status: 'authenticated', token: t, userInfo: { name: 'Ann' } });

interface Settle {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

let auth: AuthContextValue;
function Probe() {
  auth = useAuth();
  return null;
}

const start = () =>
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );

/** Holds the next restore's answer until the test settles it. */
function holdRestore(): () => Settle {
  let settle!: Settle;
  api.restoreSession.mockReturnValue(new Promise((resolve, reject) => (settle = { resolve, reject })));
  return () => settle;
}

async function mount() {
  start();
  await act(async () => {
    await vi.advanceTimersByTimeAsync(2000);
  });
}
const advance = (seconds: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(seconds * 1000);
  });

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  for (const fn of Object.values(api)) fn.mockReset();
  api.biometricAvailable.mockResolvedValue(false);
  api.restoreSession.mockResolvedValue({ status: 'unauthenticated' });
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('proactive refresh', () => {
  it.each([
    [100, 30],
    [3600, 3300],
  ])('a token expiring in %i s is refreshed after %i s', async (expiresIn, after) => {
    api.restoreSession.mockResolvedValue(authenticated(token(NOW + 2 + expiresIn)));
    api.refresh.mockResolvedValue(authenticated(token(NOW + 100_000)));
    await mount();
    expect(auth.isAuthenticated).toBe(true);
    await advance(after - 1);
    expect(api.refresh).not.toHaveBeenCalled();
    await advance(1);
    expect(api.refresh).toHaveBeenCalledTimes(1);
  });

  it('never refreshes a token without exp', async () => {
    api.restoreSession.mockResolvedValue(authenticated(token()));
    await mount();
    expect(auth.authToken).toBe(token());
    await advance(100_000);
    expect(api.refresh).not.toHaveBeenCalled();
  });

  it('retries offline failures every 60 s uncounted, others after 60 and 120 s, stops at 3; online resets', async () => {
    api.restoreSession.mockResolvedValue(authenticated(token(NOW + 2 + 330)));
    api.refresh
      .mockRejectedValueOnce('Offline: dns error')
      .mockRejectedValueOnce('Offline: dns error')
      .mockRejectedValueOnce('Offline: dns error')
      .mockRejectedValueOnce('HTTP 500: boom')
      .mockResolvedValueOnce({ status: 'unauthenticated' })
      .mockRejectedValueOnce('Refresh failed: invalid_grant');
    await mount();
    await advance(30); // lead
    expect(api.refresh).toHaveBeenCalledTimes(1);
    await advance(60);
    await advance(60);
    await advance(60);
    expect(api.refresh).toHaveBeenCalledTimes(4); // three offline tries, then the server failure
    await advance(59);
    expect(api.refresh).toHaveBeenCalledTimes(4);
    await advance(1); // 60 s after the first counted failure
    expect(api.refresh).toHaveBeenCalledTimes(5);
    await advance(119);
    expect(api.refresh).toHaveBeenCalledTimes(5);
    await advance(1); // 120 s after the second
    expect(api.refresh).toHaveBeenCalledTimes(6);
    await advance(10_000);
    expect(api.refresh).toHaveBeenCalledTimes(6);
    expect(auth.isAuthenticated).toBe(true); // the session stays held

    api.refresh.mockResolvedValue(authenticated(token(NOW + 100_000)));
    await act(async () => {
      window.dispatchEvent(new Event('online'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(api.refresh).toHaveBeenCalledTimes(7);
  });
});

describe('start', () => {
  it.each([
    ['a session', (settle: Settle) => settle.resolve(authenticated(token(NOW + 3600)))],
    ['a failure', (settle: Settle) => settle.reject(new Error('Offline: no route'))],
  ])('a restore past 10 s ends loading near 12 s with no error, and its late answer with %s is dropped', async (_, answer) => {
    const settle = holdRestore();
    start();
    await advance(11.9);
    expect(auth.isLoading).toBe(true);
    await advance(0.1);
    expect([auth.isLoading, auth.status]).toEqual([false, '']);
    await act(async () => answer(settle()));
    expect([auth.authToken, auth.isAuthenticated, auth.status]).toEqual([null, false, '']);
  });

  it('a restored status without user information holds the token but is not signed in', async () => {
    api.restoreSession.mockResolvedValue({ status: 'authenticated', token: token() });
    await mount();
    expect(auth.authToken).toBe(token());
    expect(auth.isAuthenticated).toBe(false);
  });

  it('takes a session from the event and drops it on unauthenticated', async () => {
    await mount();
    await act(async () => events.get('auth-status-changed')!({ payload: authenticated(token()) }));
    expect(auth.isAuthenticated).toBe(true);
    expect(auth.manualSignIn).toBe(true);
    await act(async () => events.get('auth-status-changed')!({ payload: { status: 'unauthenticated' } }));
    expect(auth.isAuthenticated).toBe(false);
    expect(auth.manualSignIn).toBe(false);
    expect(auth.status).toBe('Session expired. Please sign in again.');
  });
});

describe('a sign-in during the start', () => {
  it('ends the loading state when it answers, and the restore is then not asked', async () => {
    api.loginNative.mockResolvedValue(authenticated(token(NOW + 3600)));
    start();
    await advance(0.2);
    await act(() => auth.login('ann', 'pw', true));
    expect([auth.isLoading, auth.isAuthenticated]).toEqual([false, true]);
    await advance(2);
    expect(api.restoreSession).not.toHaveBeenCalled();
    expect(auth.authToken).toBe(token(NOW + 3600));
  });

  it.each([
    ['another session', (settle: Settle) => settle.resolve(authenticated(token(NOW + 7200)))],
    ['a failure', (settle: Settle) => settle.reject(new Error('Offline: no route'))],
  ])('keeps the sign-in when a pending restore answers later with %s', async (_, answer) => {
    const settle = holdRestore();
    api.loginNative.mockResolvedValue(authenticated(token(NOW + 3600)));
    start();
    await advance(2.5);
    expect(api.restoreSession).toHaveBeenCalledTimes(1);
    expect(auth.isLoading).toBe(true);
    await act(() => auth.login('ann', 'pw', true));
    expect([auth.isLoading, auth.isAuthenticated]).toEqual([false, true]);
    await act(async () => answer(settle()));
    expect([auth.authToken, auth.status]).toEqual([token(NOW + 3600), '']);
  });
});

describe('sign-in operations', () => {
  it('login: MFA, then a wrong code fails with the backend text, then the right code signs in', async () => {
    await mount();
    api.loginNative.mockResolvedValue({ status: 'mfa_required' });
    await act(() => auth.login('ann', 'pw', true));
    expect(auth.mfaRequired).toBe(true);
    api.mfaSubmit.mockRejectedValueOnce(new Error('MFA failed: Invalid Token'));
    await expect(act(() => auth.submitMfa('111111'))).rejects.toThrow('MFA failed: Invalid Token');
    expect(auth.mfaRequired).toBe(true);
    api.mfaSubmit.mockResolvedValueOnce(authenticated(token()));
    await act(() => auth.submitMfa('123456'));
    expect(auth.mfaRequired).toBe(false);
    expect(auth.isAuthenticated).toBe(true);
  });

  it('an expired MFA flow closes the dialog and shows the flow text', async () => {
    await mount();
    api.loginNative.mockResolvedValue({ status: 'mfa_required' });
    await act(() => auth.login('ann', 'pw', true));
    api.mfaSubmit.mockRejectedValue('Flow timeout');
    await act(() => auth.submitMfa('123456'));
    expect(auth.mfaRequired).toBe(false);
    expect(auth.status).toBe('Sign-in took too long. Please start again.');
  });

  it.each([
    ['Login failed: Неверный логин или пароль.', 'Wrong username or password.'],
    ['Offline: connection refused', 'No internet connection. Printers on your local network stay available.'],
  ])('login failing with %j shows %j', async (error, text) => {
    await mount();
    api.loginNative.mockRejectedValue(error);
    await act(() => auth.login('ann', 'pw', true));
    expect(auth.status).toBe(text);
    expect(auth.busy).toBe(false);
  });

  it('refreshAuth keeps the session when offline and clears it otherwise', async () => {
    api.restoreSession.mockResolvedValue(authenticated(token()));
    await mount();
    api.refresh.mockRejectedValueOnce('Offline: dns error');
    expect(await act(() => auth.refreshAuth())).toBe(false);
    expect(auth.isAuthenticated).toBe(true);
    api.refresh.mockRejectedValueOnce('Not authenticated');
    expect(await act(() => auth.refreshAuth())).toBe(false);
    expect(auth.isAuthenticated).toBe(false);
  });
});
