import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
vi.mock('../services/hub/fetchRouter', () => ({ isInShell: () => true }));
const framework = vi.hoisted(() => ({ version: vi.fn() }));
vi.mock('../framework', () => ({ appInfo: { version: framework.version } }));
// Two later entries ahead of the built-in notes: one whose new item links to
// the inventory, and a fixes-only one that comes as a toast.
vi.mock('./whatsNew', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./whatsNew')>();
  const linked = { version: '1.0.999', date: '2027-01-05', items: [{ kind: 'new' as const, title: 'Spools by the rack', action: 'inventory.open' }] };
  const fixes = { version: '1.0.990', date: '2027-01-02', items: [{ kind: 'fixed' as const, title: 'Quieter fans', text: 'Fans spin down after a print.' }] };
  return { ...actual, WHATS_NEW_ENTRIES: [linked, fixes, ...actual.WHATS_NEW_ENTRIES] };
});

import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { whatsNewActions } from './actionRoutes';
import { useQuietMoment } from './useQuietMoment';
import { WhatsNewDialog } from './WhatsNewDialog';
import { buildDigest, WHATS_NEW_ENTRIES, type WhatsNewEntry } from './whatsNew';
import { LAST_SEEN_KEY, useWhatsNew, WhatsNewProvider } from './WhatsNewProvider';

initI18n(areaTexts);
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  framework.version.mockResolvedValue('1.0.245');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const later = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

function Quiet({ immediate = false }: { immediate?: boolean }) {
  return <output data-testid="quiet">{String(useQuietMoment(true, immediate))}</output>;
}

describe('the quiet moment', () => {
  it('waits 1.5 s after the layout stands, and for other dialogs to close', async () => {
    render(
      <>
        <div id="main-content" />
        <Quiet />
      </>,
    );
    const quiet = () => screen.getByTestId('quiet').textContent;
    await later(1499);
    expect(quiet()).toBe('false');
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'alertdialog');
    await act(async () => {
      document.body.append(dialog);
    });
    await later(1);
    expect(quiet()).toBe('false');
    await act(async () => {
      dialog.setAttribute('hidden', '');
    });
    expect(quiet()).toBe('true');
    const loading = document.createElement('div');
    loading.setAttribute('data-hub-loading', '');
    await act(async () => {
      document.body.append(loading);
    });
    expect(quiet()).toBe('false');
    await act(async () => {
      loading.remove();
    });
    await later(1500);
    expect(quiet()).toBe('true');
  });

  it('is ready at once when opened by hand, and never without the layout', async () => {
    const { unmount } = render(<Quiet immediate />);
    expect(screen.getByTestId('quiet').textContent).toBe('false');
    unmount();
    render(
      <>
        <div id="main-content" />
        <Quiet immediate />
      </>,
    );
    await act(async () => {});
    expect(screen.getByTestId('quiet').textContent).toBe('true');
  });
});

function Opener() {
  const open = useWhatsNew();
  return (
    <button type="button" disabled={!open} onClick={() => open?.()}>
      open notes
    </button>
  );
}

function Where() {
  const { pathname, search } = useLocation();
  return <output data-testid="where">{pathname + search}</output>;
}

function renderSignedIn(manualSignIn: boolean, path = '/') {
  const auth = { isAuthenticated: true, isLoading: false, manualSignIn, mfaRequired: false } as AuthContextValue;
  render(
    <AuthContext.Provider value={auth}>
      <MemoryRouter initialEntries={[path]}>
        <WhatsNewProvider>
          <main id="main-content" />
          <Opener />
          <Where />
        </WhatsNewProvider>
      </MemoryRouter>
    </AuthContext.Provider>,
  );
}

describe("the what's-new provider", () => {
  it('shows nothing after a sign-in by hand and stores the version at once', async () => {
    renderSignedIn(true);
    await later(2000);
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.245');
    expect(screen.queryByText('Reach your printers from anywhere')).toBeNull();
  });

  it('shows the notes of a restored session after 1.5 s and stores them when dismissed', async () => {
    renderSignedIn(false);
    await later(0);
    await later(1400);
    expect(screen.queryByText('Reach your printers from anywhere')).toBeNull();
    await later(100);
    expect(screen.getByText('Reach your printers from anywhere')).toBeTruthy();
    expect(screen.getByText('Remote access in one step')).toBeTruthy();
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.245');
    expect(screen.queryByText('Reach your printers from anywhere')).toBeNull();
    localStorage.removeItem(LAST_SEEN_KEY);
    fireEvent.click(screen.getByRole('button', { name: 'open notes' }));
    await act(async () => {});
    expect(screen.getByText('Reach your printers from anywhere')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBeNull();
  });

  it("stores a toast's version when the notes are opened from Settings instead", async () => {
    localStorage.setItem(LAST_SEEN_KEY, '1.0.245');
    framework.version.mockResolvedValue('1.0.990');
    renderSignedIn(false);
    await later(0);
    await later(1500);
    expect(screen.getByRole('button', { name: "See what's new" })).toBeTruthy();
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.245');
    fireEvent.click(screen.getByRole('button', { name: 'open notes' }));
    await act(async () => {});
    expect(screen.getByText('Quieter fans')).toBeTruthy();
    expect(screen.queryByRole('button', { name: "See what's new" })).toBeNull();
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.990');
  });

  it('waits for the version before deciding, then shows the notes since the last seen one', async () => {
    localStorage.setItem(LAST_SEEN_KEY, '1.0.200');
    framework.version.mockResolvedValue('1.0.242');
    renderSignedIn(true);
    await later(0);
    await later(1500);
    expect(screen.getByText('Bambu Lab printers join your farm')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.242');
  });
});

describe('the "Show me" link', () => {
  const showNotes = async (path: string) => {
    localStorage.setItem(LAST_SEEN_KEY, '1.0.245');
    framework.version.mockResolvedValue('1.0.999');
    renderSignedIn(true, path);
    await later(0);
    await later(1500);
    expect(screen.getByText('Spools by the rack')).toBeTruthy();
  };

  it('opens the inventory and closes the notes, storing them as seen', async () => {
    await showNotes('/dashboard');
    fireEvent.click(screen.getByRole('button', { name: 'Show me' }));
    expect(screen.getByTestId('where').textContent).toBe('/production?tab=inventory');
    expect(screen.queryByText('Spools by the rack')).toBeNull();
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe('1.0.999');
  });

  it('is not offered where its route is not available', async () => {
    await showNotes('/production');
    expect(screen.queryByRole('button', { name: 'Show me' })).toBeNull();
  });

  it('is never offered on built-in items without an action', () => {
    render(<WhatsNewDialog digest={buildDigest(WHATS_NEW_ENTRIES, '1.0.240', '1.0.245')!} onClose={() => {}} actions={whatsNewActions(() => {}, '/')} />);
    expect(screen.getByText('Bambu Lab on your network')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Show me' })).toBeNull();
  });
});

describe("the what's-new dialog", () => {
  it('spans both versions since 1.0.240 and counts the fixes up', async () => {
    const onClose = vi.fn();
    render(<WhatsNewDialog digest={buildDigest(WHATS_NEW_ENTRIES, '1.0.240', '1.0.245')!} onClose={onClose} />);
    expect(screen.getByText('since 1.0.240')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Reach your printers from anywhere' })).toBeTruthy();
    expect(document.querySelector('time')?.getAttribute('dateTime')).toBe('2026-12-01');
    expect([...document.querySelectorAll('section[data-kind] h3')].map((h) => h.textContent?.replace(/\d+ squashed/, ''))).toEqual(['New', 'Fixed', 'Also']);
    await later(3000);
    expect(document.querySelector('[data-squashed]')?.textContent).toBe('4 squashed');
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('keeps a fifth item behind "+1 more"', () => {
    const entries: WhatsNewEntry[] = [{ version: '2.0', date: '2027-01-02', items: Array.from({ length: 5 }, (_, i) => ({ kind: 'other' as const, title: `o${i}` })) }];
    render(<WhatsNewDialog digest={buildDigest(entries, null, '2.0')!} onClose={() => {}} />);
    expect(screen.getByRole('heading', { name: "What's new in Kelvora Hub" })).toBeTruthy();
    expect(screen.queryByText('o4')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '+1 more' }));
    expect(screen.getByText('o4')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show less' })).toBeTruthy();
  });
});
