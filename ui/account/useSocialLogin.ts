// Sign-in through a social provider in the system browser: the provider list,
// the pending sign-in, its 5-minute limit and its failures.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../framework';
import { asList, asObject, asText } from '../kit/wire';
import { backendApi } from '../services/hub/backendApi';
import { logger } from '../framework/logger';
import { authErrorKey, errorText } from '../services/hub/authErrors';

export interface LoginSource {
  slug: string;
  name: string;
}

export const SOCIAL_LIMIT_MS = 300_000;

/** A macOS desktop: the macOS user agent on a device with at most one touch point. */
export function isMacDesktop(userAgent = navigator.userAgent, touchPoints = navigator.maxTouchPoints ?? 0): boolean {
  return userAgent.includes('Macintosh') && touchPoints <= 1;
}

const IN_APP = isMacDesktop();

function readSource(value: unknown): LoginSource | null {
  const record = asObject(value);
  const slug = asText(record?.slug);
  if (!record || !slug) return null;
  return { slug, name: asText(record.name) ?? slug };
}

export function useSocialLogin() {
  const [sources, setSources] = useState<LoginSource[]>([]);
  const [pendingSlug, setPendingSlug] = useState<string | null>(null);
  const [errorKey, setErrorKey] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const active = useRef(false);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const finish = useCallback((key: string | null) => {
    stopTimer();
    active.current = false;
    setPendingSlug(null);
    setErrorKey(key);
  }, []);

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    backendApi.loginSources().then(
      (list) => mounted && setSources(asList(list, readSource)),
      (error) => logger.warn('Login providers unavailable:', errorText(error)),
    );
    listen<{ error?: unknown }>('social-login-failed', (event) => {
      const error = asObject(event.payload)?.error;
      logger.warn('Social login failed:', errorText(error));
      finish(authErrorKey(error));
    }).then(
      (stop) => (mounted ? (unlisten = stop) : stop()),
      (error) => logger.warn('Social login failed:', errorText(error)),
    );
    return () => {
      mounted = false;
      unlisten?.();
      stopTimer();
      if (active.current) {
        generation.current += 1;
        active.current = false;
        backendApi.cancelSocialLogin().catch((error) => logger.warn('Could not close the sign-in window:', errorText(error)));
      }
    };
  }, [finish]);

  const start = useCallback(
    async (slug: string) => {
      const mine = ++generation.current;
      active.current = true;
      setErrorKey(null);
      setPendingSlug(slug);
      try {
        const answer = await backendApi.startSocialLogin(slug);
        if (mine !== generation.current) return;
        if (answer === 'completed' || answer === 'cancelled') {
          finish(null);
          return;
        }
        stopTimer();
        timer.current = setTimeout(() => finish('auth.errors.flowTimeout'), SOCIAL_LIMIT_MS);
      } catch (error) {
        if (mine !== generation.current) return;
        logger.warn('Social login failed:', errorText(error));
        finish(authErrorKey(error));
      }
    },
    [finish],
  );

  const cancel = useCallback(() => {
    generation.current += 1;
    finish(null);
    backendApi.cancelSocialLogin().catch((error) => logger.warn('Could not close the sign-in window:', errorText(error)));
  }, [finish]);

  return { sources, pendingSlug, errorKey, inApp: IN_APP, start, cancel };
}

export type SocialLogin = ReturnType<typeof useSocialLogin>;
