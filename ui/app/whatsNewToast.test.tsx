import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
vi.mock('../services/hub/fetchRouter', () => ({ isInShell: () => true }));
vi.mock('../framework', () => ({ appInfo: { version: async () => '1.0.300' } }));
// A version that brings only a fix, so its notes come as the toast.
vi.mock('./whatsNew', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./whatsNew')>();
  const fixes = { version: '1.0.300', date: '2027-02-01', items: [{ kind: 'fixed' as const, title: 'Steadier camera' }] };
  return { ...actual, WHATS_NEW_ENTRIES: [fixes, ...actual.WHATS_NEW_ENTRIES] };
});

import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { LAST_SEEN_KEY, WhatsNewProvider } from './WhatsNewProvider';

initI18n(areaTexts);
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem(LAST_SEEN_KEY, '1.0.245');
});
afterEach(() => {
  vi.useRealTimers();
});

const later = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

describe("the what's-new toast", () => {
  it('fades out when dismissed instead of vanishing', async () => {
    const auth = { isAuthenticated: true, isLoading: false, manualSignIn: false, mfaRequired: false } as AuthContextValue;
    render(
      <AuthContext.Provider value={auth}>
        <MemoryRouter>
          <WhatsNewProvider>
            <main id="main-content" />
          </WhatsNewProvider>
        </MemoryRouter>
      </AuthContext.Provider>,
    );
    await later(0);
    await later(1500);
    const toast = document.querySelector('[data-whats-new-toast]');
    expect(toast).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.300');
    expect(document.querySelector('[data-whats-new-toast]')).toBe(toast);
    await later(2000);
    expect(document.querySelector('[data-whats-new-toast]')).toBeNull();
  });
});
