// The one owner of the signed-in state: restores the stored session, keeps the
// access token fresh, takes over sessions finished elsewhere (browser sign-in,
// registration) and reports sign-in outcomes to the sign-in page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { listen } from '../../framework';
import { i18n } from '../i18n';
import { setTokenRefreshedHandler } from '../hub/apiClient';
import { backendApi, type AuthStatus } from '../hub/backendApi';
import { logger } from '../../framework/logger';
import { authErrorKey, classifyAuthError, errorText } from '../hub/authErrors';
import { reportSecretRefusal } from '../hub/secretFiles';
import { secondsLeft } from './token';

export interface AuthContextValue {
  isAuthenticated: boolean;
  manualSignIn: boolean;
  authToken: string | null;
  userInfo: unknown;
  tokenInfo: AuthStatus | null;
  isLoading: boolean;
  busy: boolean;
  status: string;
  canUseBiometric: boolean;
  mfaRequired: boolean;
  login: (username: string, password: string, remember: boolean) => Promise<void>;
  loginWithBiometric: () => Promise<void>;
  submitMfa: (code: string) => Promise<void>;
  logout: () => Promise<void>;
  refreshAuth: () => Promise<boolean>;
  loadTokenInfo: () => Promise<void>;
  clearSavedTokens: () => Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export const REFRESH_LEAD_S = 300;
const MIN_REFRESH_DELAY_S = 30;
const MAX_REFRESH_FAILURES = 3;
const RETRY_MS = 60_000;
const RESTORE_DELAY_MS = 2_000;
const RESTORE_LIMIT_MS = 10_000;

interface BiometricAnswer {
  success?: boolean;
  error?: string;
  cancelled?: boolean;
}

const text = (key: string) => i18n.t(key);
const signedIn = (answer: AuthStatus | null | undefined): answer is AuthStatus & { token: string } =>
  answer?.status === 'authenticated' && typeof answer.token === 'string' && answer.token !== '';
const withUser = (answer: AuthStatus | null | undefined): answer is AuthStatus & { token: string; userInfo: unknown } =>
  signedIn(answer) && answer.userInfo !== undefined && answer.userInfo !== null;

async function biometricCheck(): Promise<boolean> {
  try {
    const answer = await backendApi.biometricAvailable();
    return answer === true || (typeof answer === 'object' && answer !== null && (answer as { available?: unknown }).available === true);
  } catch {
    return false;
  }
}

function failureDescription(answer: AuthStatus | null | undefined): string {
  return `refresh answered ${answer?.status ?? 'nothing'}`;
}

/** The restore's answer, or null once it has run past its limit; an answer after that is dropped. */
function restoreWithinLimit(): Promise<AuthStatus | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), RESTORE_LIMIT_MS);
  });
  return Promise.race([backendApi.restoreSession(), limit]).finally(() => clearTimeout(timer));
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [session, setSessionState] = useState<{ token: string | null; userInfo: unknown }>({ token: null, userInfo: null });
  const [manualSignIn, setManualSignIn] = useState(false);
  const [tokenInfo, setTokenInfo] = useState<AuthStatus | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [canUseBiometric, setCanUseBiometric] = useState(false);
  const [mfaRequired, setMfaRequired] = useState(false);

  const tokenRef = useRef<string | null>(null);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const failuresRef = useRef(0);

  const setSession = useCallback((token: string | null, userInfo: unknown) => {
    tokenRef.current = token;
    setSessionState({ token, userInfo: userInfo ?? null });
    if (!token) setManualSignIn(false);
  }, []);
  const clearSession = useCallback(() => setSession(null, null), [setSession]);

  const cancelRefresh = useCallback(() => {
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
  }, []);

  // Arms the one refresh timer; `onFailure` decides the next try.
  const scheduleRefresh = useCallback(
    (token: string) => {
      cancelRefresh();
      const left = secondsLeft(token, Date.now());
      if (left === null) return;
      failuresRef.current = 0;
      const delayS = Math.max(left - REFRESH_LEAD_S, MIN_REFRESH_DELAY_S);
      const arm = (ms: number) => {
        timerRef.current = setTimeout(() => void fire(), ms);
      };
      const onFailure = (error: unknown) => {
        if (classifyAuthError(error) === 'offline') {
          logger.warn('Proactive refresh postponed — no connection:', errorText(error));
          arm(RETRY_MS);
          return;
        }
        failuresRef.current += 1;
        logger.error('Auth refresh error:', errorText(error));
        if (failuresRef.current >= MAX_REFRESH_FAILURES) {
          timerRef.current = null;
          logger.error('Proactive refresh stopped after 3 failures — a new sign-in is required');
          return;
        }
        arm(RETRY_MS * failuresRef.current);
      };
      const fire = async () => {
        timerRef.current = null;
        try {
          const answer = await backendApi.refresh();
          if (withUser(answer)) {
            setSession(answer.token, answer.userInfo);
            scheduleRefresh(answer.token);
          } else {
            onFailure(failureDescription(answer));
          }
        } catch (error) {
          onFailure(error);
        }
      };
      arm(delayS * 1000);
    },
    [cancelRefresh, setSession],
  );

  // A session taken ends the loading state at once: a sign-in finished before
  // the start's restore does not wait for it.
  const takeSession = useCallback(
    (token: string, userInfo: unknown) => {
      setSession(token, userInfo);
      scheduleRefresh(token);
      setIsLoading(false);
    },
    [setSession, scheduleRefresh],
  );

  const refreshAuth = useCallback(async () => {
    try {
      const answer = await backendApi.refresh();
      if (withUser(answer)) {
        takeSession(answer.token, answer.userInfo);
        return true;
      }
      clearSession();
      return false;
    } catch (error) {
      if (classifyAuthError(error) === 'offline') {
        logger.warn('Auth refresh skipped — no connection:', errorText(error));
        return false;
      }
      logger.error('Auth refresh error:', errorText(error));
      clearSession();
      return false;
    }
  }, [takeSession, clearSession]);

  const loadTokenInfo = useCallback(async () => {
    try {
      setTokenInfo(await backendApi.status());
    } catch (error) {
      logger.error('Error loading token info:', errorText(error));
    }
  }, []);

  const checkAuth = useCallback(async () => {
    try {
      const answer = await backendApi.status();
      if (signedIn(answer)) {
        setSession(answer.token, answer.userInfo);
        await loadTokenInfo();
      }
    } catch (error) {
      logger.error('Auth check error:', errorText(error));
    }
  }, [setSession, loadTokenInfo]);

  const login = useCallback(
    async (username: string, password: string, _remember: boolean) => {
      setBusy(true);
      setStatus('');
      try {
        const answer = await backendApi.loginNative(username, password);
        if (withUser(answer)) {
          setManualSignIn(true);
          takeSession(answer.token, answer.userInfo);
          setStatus('');
        } else if (answer?.status === 'mfa_required') {
          setMfaRequired(true);
          setStatus('');
        } else {
          setStatus(text('common.unknownError'));
        }
      } catch (error) {
        logger.error('Login error:', errorText(error));
        reportSecretRefusal(error);
        setStatus(text(authErrorKey(error)));
      } finally {
        setBusy(false);
      }
    },
    [takeSession],
  );

  const submitMfa = useCallback(
    async (code: string) => {
      let answer: AuthStatus;
      try {
        answer = await backendApi.mfaSubmit(code);
      } catch (error) {
        if (classifyAuthError(error) !== 'flowTimeout') throw error;
        setMfaRequired(false);
        setStatus(text('auth.errors.flowTimeout'));
        return;
      }
      if (!withUser(answer)) throw new Error(text('common.unknownError'));
      setMfaRequired(false);
      setManualSignIn(true);
      takeSession(answer.token, answer.userInfo);
      setStatus('');
    },
    [takeSession],
  );

  const loginWithBiometric = useCallback(async () => {
    setBusy(true);
    setStatus('');
    const noSavedSession = () => {
      setCanUseBiometric(false);
      setTokenInfo(null);
      setStatus(text('auth.biometricNoSavedTokens'));
    };
    try {
      const answer = (await backendApi.biometricAuthenticate()) as BiometricAnswer | null;
      if (!answer?.success) {
        if (!answer?.cancelled) setStatus(answer?.error || 'Biometric authentication failed');
        return;
      }
      const refreshed = await backendApi.refresh();
      if (withUser(refreshed)) {
        takeSession(refreshed.token, refreshed.userInfo);
        setManualSignIn(false);
      } else {
        noSavedSession();
      }
    } catch (error) {
      const message = errorText(error);
      if (message.includes('cancelled') || message.includes('Cancel')) return;
      if (classifyAuthError(error) === 'offline') setStatus(text('auth.errors.offline'));
      else noSavedSession();
    } finally {
      setBusy(false);
    }
  }, [takeSession]);

  const logout = useCallback(async () => {
    setBusy(true);
    try {
      await backendApi.logout();
      clearSession();
      setTokenInfo(null);
      setStatus('');
      setCanUseBiometric(await biometricCheck());
      cancelRefresh();
    } catch (error) {
      logger.error('Logout error:', errorText(error));
      setStatus(text('auth.logoutError'));
    } finally {
      setBusy(false);
    }
  }, [clearSession, cancelRefresh]);

  const clearSavedTokens = useCallback(async () => {
    try {
      await backendApi.logout();
      setTokenInfo(null);
      setStatus(text('auth.tokensCleared'));
    } catch (error) {
      logger.error('Error clearing tokens:', errorText(error));
      setStatus(`${text('auth.tokenClearError')} ${errorText(error)}`);
    }
  }, []);

  // Start: the API client's refresh listener, the delayed restore, then events.
  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    setTokenRefreshedHandler((token, userInfo) => takeSession(token, userInfo));

    const onEvent = (answer: AuthStatus) => {
      if (signedIn(answer)) {
        setManualSignIn(true);
        takeSession(answer.token, answer.userInfo);
      } else if (answer?.status === 'unauthenticated') {
        logger.warn('Received unauthenticated event:', JSON.stringify(answer));
        cancelRefresh();
        failuresRef.current = MAX_REFRESH_FAILURES;
        clearSession();
        setTokenInfo(null);
        setStatus(text('auth.sessionExpired'));
      }
    };

    // The stored session is older than one signed in meanwhile: then the
    // restore is not asked, and an answer it gives after a sign-in is dropped.
    const start = setTimeout(async () => {
      if (tokenRef.current === null) {
        try {
          // A slow restore ends quietly: the sign-in page shows with no error before anyone tried.
          const answer = await restoreWithinLimit();
          if (answer === null) logger.warn(`Auth init: no answer from the restore within ${RESTORE_LIMIT_MS / 1000} s`);
          else if (mounted && tokenRef.current === null && signedIn(answer)) takeSession(answer.token, answer.userInfo);
        } catch (error) {
          logger.error('Auth init error:', errorText(error));
          if (mounted && tokenRef.current === null) setStatus(text(authErrorKey(error)));
        }
      }
      if (!mounted) return;
      setIsLoading(false);
      const available = await biometricCheck();
      if (!mounted) return;
      setCanUseBiometric(available);
      const stop = await listen<AuthStatus>('auth-status-changed', (event) => onEvent(event.payload)).catch((error) => {
        logger.error('Auth init error:', errorText(error));
        return null;
      });
      if (mounted) unlisten = stop;
      else stop?.();
    }, RESTORE_DELAY_MS);

    const onVisible = async () => {
      if (document.visibilityState !== 'visible') return;
      if (failuresRef.current < MAX_REFRESH_FAILURES) await checkAuth();
      const token = tokenRef.current;
      if (!token) return;
      const left = secondsLeft(token, Date.now());
      if (left !== null && left <= REFRESH_LEAD_S) await refreshAuth();
      else scheduleRefresh(token);
    };
    const onOnline = () => {
      failuresRef.current = 0;
      if (tokenRef.current) void refreshAuth();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('online', onOnline);

    return () => {
      mounted = false;
      clearTimeout(start);
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('online', onOnline);
      setTokenRefreshedHandler(null);
      unlisten?.();
      cancelRefresh();
    };
  }, [takeSession, clearSession, cancelRefresh, checkAuth, refreshAuth, scheduleRefresh]);

  const value = useMemo<AuthContextValue>(
    () => ({
      isAuthenticated: session.token !== null && session.userInfo !== null,
      manualSignIn,
      authToken: session.token,
      userInfo: session.userInfo,
      tokenInfo,
      isLoading,
      busy,
      status,
      canUseBiometric,
      mfaRequired,
      login,
      loginWithBiometric,
      submitMfa,
      logout,
      refreshAuth,
      loadTokenInfo,
      clearSavedTokens,
    }),
    [
      session,
      manualSignIn,
      tokenInfo,
      isLoading,
      busy,
      status,
      canUseBiometric,
      mfaRequired,
      login,
      loginWithBiometric,
      submitMfa,
      logout,
      refreshAuth,
      loadTokenInfo,
      clearSavedTokens,
    ],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
