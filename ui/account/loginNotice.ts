// The one notice above the sign-in form, chosen by the first rule that applies.
import type { LoginSource } from './useSocialLogin';

export interface LoginNotice {
  severity: 'error' | 'info' | 'pending';
  message: { kind: 'key'; key: string; params?: Record<string, string> } | { kind: 'text'; text: string };
  detail?: string;
  dismissible?: boolean;
}

export interface NoticeInputs {
  socialErrorKey: string | null;
  pendingSlug: string | null;
  sources: LoginSource[];
  inApp: boolean;
  status: string;
}

export function loginNoticeOf({ socialErrorKey, pendingSlug, sources, inApp, status }: NoticeInputs): LoginNotice | null {
  if (socialErrorKey) return { severity: 'error', message: { kind: 'key', key: socialErrorKey } };
  if (pendingSlug) {
    const provider = sources.find((source) => source.slug === pendingSlug)?.name ?? pendingSlug;
    const key = !inApp ? 'login.notice.waitingForBrowser' : pendingSlug === 'apple' ? 'login.notice.waitingForApple' : 'login.notice.waitingForSheet';
    return { severity: 'pending', message: { kind: 'key', key, params: { provider } }, dismissible: true };
  }
  if (status.trim() !== '') return { severity: 'error', message: { kind: 'text', text: status } };
  return null;
}
