import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  loginSources: vi.fn(),
  startSocialLogin: vi.fn(),
  cancelSocialLogin: vi.fn(),
  enrollmentStart: vi.fn(),
  enrollmentSubmit: vi.fn(),
  enrollmentCancel: vi.fn(),
}));

vi.mock('../services/hub/backendApi', () => ({ backendApi: api, openExternalLink: vi.fn() }));
vi.mock('../framework', () => import('../services/session/testDoubles'));
vi.mock('../framework/logger', () => import('../services/session/testDoubles'));

import { i18n, initI18n } from '../services/i18n';
import { events } from '../services/session/testDoubles';
import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { readEnrollmentStep, stageKeyOf, submissionData, otherErrorsText, type FieldsStep } from './enrollment';
import { EnrollView } from './EnrollView';
import LoginPage from './LoginPage';
import { loginNoticeOf } from './loginNotice';
import { mfaDigits } from './MfaDialog';
import { isMacDesktop, useSocialLogin, type SocialLogin } from './useSocialLogin';

initI18n([]);

beforeEach(async () => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.loginSources.mockResolvedValue([{ slug: 'github', name: 'GitHub', icon_url: null }]);
  api.cancelSocialLogin.mockResolvedValue(null);
  api.enrollmentCancel.mockResolvedValue(null);
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('social sign-in', () => {
  it('times out 5 minutes after the browser opened and ignores a stale answer', async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useSocialLogin());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.sources).toEqual([{ slug: 'github', name: 'GitHub' }]);
    api.startSocialLogin.mockResolvedValueOnce('browser');
    await act(() => result.current.start('github'));
    expect(result.current.pendingSlug).toBe('github');
    await act(() => vi.advanceTimersByTimeAsync(299_999));
    expect(result.current.pendingSlug).toBe('github');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current).toMatchObject({ pendingSlug: null, errorKey: 'auth.errors.flowTimeout' });
    expect(api.cancelSocialLogin).not.toHaveBeenCalled();

    let fail!: (error: unknown) => void;
    api.startSocialLogin.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    let started!: Promise<void>;
    act(() => {
      started = result.current.start('github');
    });
    act(() => result.current.cancel());
    await act(async () => {
      fail('Offline: dns error');
      await started;
    });
    expect(result.current).toMatchObject({ pendingSlug: null, errorKey: null });
    expect(api.cancelSocialLogin).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Sign-in cancelled', 'auth.errors.cancelled'],
    ['Offline: dns error', 'auth.errors.offline'],
  ])('a failure event %j gives %s', async (error, key) => {
    const { result } = renderHook(() => useSocialLogin());
    await act(async () => {});
    await act(async () => events.get('social-login-failed')!({ payload: { error } }));
    expect(result.current.errorKey).toBe(key);
  });

  it('cancels a pending sign-in when the page goes away', async () => {
    api.startSocialLogin.mockResolvedValue('browser');
    const { result, unmount } = renderHook(() => useSocialLogin());
    await act(() => result.current.start('github'));
    unmount();
    expect(api.cancelSocialLogin).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, false],
    ['Mozilla/5.0 (X11; Linux x86_64)', 0, false],
  ])('isMacDesktop %s with %i touch points is %s', (agent, touch, mac) => expect(isMacDesktop(agent, touch)).toBe(mac));

  it('the notice follows the first rule that applies', () => {
    const sources = [{ slug: 'github', name: 'GitHub' }];
    const base = { socialErrorKey: null, pendingSlug: null, sources, inApp: false, status: '' };
    expect(loginNoticeOf(base)).toBeNull();
    expect(loginNoticeOf({ ...base, status: 'bad', socialErrorKey: 'auth.errors.offline' })?.message).toEqual({ kind: 'key', key: 'auth.errors.offline' });
    expect(loginNoticeOf({ ...base, pendingSlug: 'github', status: 'bad' })).toMatchObject({
      severity: 'pending',
      dismissible: true,
      message: { key: 'login.notice.waitingForBrowser', params: { provider: 'GitHub' } },
    });
    expect(loginNoticeOf({ ...base, pendingSlug: 'apple', inApp: true })?.message).toMatchObject({ key: 'login.notice.waitingForApple', params: { provider: 'apple' } });
    expect(loginNoticeOf({ ...base, pendingSlug: 'x', inApp: true })?.message).toMatchObject({ key: 'login.notice.waitingForSheet' });
    expect(loginNoticeOf({ ...base, status: '  ' })).toBeNull();
  });
});

const readFields = (value: unknown) => readEnrollmentStep(value) as FieldsStep;
const fieldsStep = (title: string, keys: string[], errors: Record<string, string[]> = {}) => ({
  step: 'fields',
  title,
  fields: keys.map((fieldKey) => ({
    fieldKey,
    type: fieldKey === 'kind' ? 'dropdown' : 'text',
    label: fieldKey,
    initialValue: fieldKey === 'name' ? 'preset' : null,
    choices: [],
  })),
  errors,
});

describe('registration rules', () => {
  it('stage keys', () => {
    expect(stageKeyOf(null)).toBe('none');
    expect(stageKeyOf({ step: 'emailPending', title: 'x' })).toBe('emailPending');
    expect(stageKeyOf(readEnrollmentStep(fieldsStep('Sign up', ['a', 'b'])))).toBe('Sign up|a|b');
  });

  it('sends the terms version only when the step has the field, and initial values untouched', () => {
    const withTerms = readFields(fieldsStep('T', ['name', 'email', 'attributes.terms_accepted_version']));
    expect(submissionData(withTerms, {})).toEqual({ name: 'preset', email: '', 'attributes.terms_accepted_version': '2026-08-12' });
    expect(submissionData(readFields(fieldsStep('T', ['email'])), { email: 'a@b' })).toEqual({ email: 'a@b' });
  });

  it('puts errors of no shown field into the notice', () => {
    const step = readFields(
      fieldsStep('T', ['email', 'attributes.terms_accepted_version'], { email: ['bad'], non_field_errors: ['a', 'b'], 'attributes.terms_accepted_version': ['c'] }),
    );
    expect(otherErrorsText(step)).toBe('a b c');
  });

  it('rejects an answer that is no step', () => {
    expect(() => readEnrollmentStep({ step: 'other' })).toThrow();
    expect(() => readEnrollmentStep(null)).toThrow();
  });
});

const social: SocialLogin = { sources: [], pendingSlug: null, errorKey: null, inApp: false, start: vi.fn(), cancel: vi.fn() };

describe('registration view', () => {
  it('keeps typed values on a repeated stage, starts empty on a new one, and shows errors in place', async () => {
    api.enrollmentStart.mockResolvedValue(fieldsStep('Sign up', ['username', 'kind']));
    const { container } = render(<EnrollView social={social} onBack={vi.fn()} />);
    const username = await screen.findByLabelText('username');
    expect(screen.getByLabelText('kind').tagName).toBe('INPUT'); // a dropdown without choices is a text field
    fireEvent.change(username, { target: { value: 'ann' } });
    api.enrollmentSubmit.mockResolvedValueOnce(fieldsStep('Sign up', ['username', 'kind'], { username: ['Taken.'], other: ['Try later.'] }));
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('Taken.')).toBeTruthy();
    expect(api.enrollmentSubmit).toHaveBeenCalledWith({ username: 'ann', kind: '' });
    expect(container.querySelector('[data-notice="error"]')?.textContent).toBe('Try later.');
    expect((screen.getByLabelText('username') as HTMLInputElement).value).toBe('ann');

    api.enrollmentSubmit.mockResolvedValueOnce(fieldsStep('Profile', ['username']));
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('Profile')).toBeTruthy();
    expect((screen.getByLabelText('username') as HTMLInputElement).value).toBe('');
  });

  it('a failed start offers a retry, and the back link cancels', async () => {
    api.enrollmentStart.mockRejectedValueOnce('Offline: dns error');
    const onBack = vi.fn();
    render(<EnrollView social={social} onBack={onBack} />);
    expect(await screen.findByText('Registration is unavailable right now. Try again later.')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain('No internet connection');
    fireEvent.click(screen.getByRole('button', { name: 'Already have an account? Sign in' }));
    expect(api.enrollmentCancel).toHaveBeenCalledTimes(1);
    expect(onBack).toHaveBeenCalled();
  });
});

describe('sign-in page', () => {
  const auth = (over: Partial<AuthContextValue> = {}) =>
    ({
      login: vi.fn(),
      loginWithBiometric: vi.fn(),
      submitMfa: vi.fn(),
      busy: false,
      status: '',
      canUseBiometric: false,
      mfaRequired: false,
      ...over,
    }) as unknown as AuthContextValue;

  it('a blank user name sends nothing; a blank password is sent as typed', async () => {
    const value = auth();
    render(
      <AuthContext.Provider value={value}>
        <LoginPage />
      </AuthContext.Provider>,
    );
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: '  ' } });
    fireEvent.change(screen.getByLabelText('Email or username'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByText('Enter your email or username')).toBeTruthy();
    expect(value.login).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Email or username'), { target: { value: ' ann ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(value.login).toHaveBeenCalledWith('ann', '  ', true);
    expect(await screen.findByRole('button', { name: 'Continue with GitHub' })).toBeTruthy();
  });

  it('shows no provider buttons when the list fails', async () => {
    api.loginSources.mockRejectedValue('Offline: dns error');
    render(
      <AuthContext.Provider value={auth()}>
        <LoginPage />
      </AuthContext.Provider>,
    );
    await act(async () => {});
    expect(screen.queryByText('or')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the MFA field keeps up to six digits', () => {
    expect(mfaDigits('12 a3-45678')).toBe('123456');
  });
});
