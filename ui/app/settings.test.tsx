import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const hub = vi.hoisted(() => ({ hubRequest: vi.fn() }));
vi.mock('../services/hub/apiClient', () => hub);
vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
const framework = vi.hoisted(() => ({ invoke: vi.fn(), version: vi.fn(), channels: [] as ((m: unknown) => void)[] }));
vi.mock('../framework', () => ({
  invoke: framework.invoke,
  appInfo: { version: framework.version },
  Channel: class {
    constructor(handler: (m: unknown) => void) {
      framework.channels.push(handler);
    }
    close() {}
  },
  isBackendAvailable: () => false,
}));

import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { logger } from '../services/session/testDoubles';
import { i18n, initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { NOTIFICATIONS_KEY } from '../kit/notificationPrefs';
import { VPNProvider, VPNStatusProvider } from '../services/vpn';
import { chooseSettingsTab, SETTINGS_TAB_KEY } from './settingsTab';
import { SettingsPage } from './SettingsPage';

initI18n(areaTexts);
const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const auth = (userInfo: unknown) => ({ isAuthenticated: false, authToken: 't', userInfo, logout: vi.fn() }) as unknown as AuthContextValue;

let where = { path: '', search: '', type: '' };
function Where() {
  const location = useLocation();
  where = { path: location.pathname, search: location.search, type: useNavigationType() };
  return null;
}

function renderAt(url: string, userInfo: unknown = { name: 'Ann', email: 'ann@example.com' }) {
  return render(
    <AuthContext.Provider value={auth(userInfo)}>
      <VPNStatusProvider enabled={false}>
        <VPNProvider>
          <MemoryRouter initialEntries={[url]}>
            <SettingsPage />
            <Where />
          </MemoryRouter>
        </VPNProvider>
      </VPNStatusProvider>
    </AuthContext.Provider>,
  );
}

beforeEach(async () => {
  localStorage.clear();
  hub.hubRequest.mockReset();
  hub.hubRequest.mockResolvedValue(answer(200, { request: null }));
  framework.invoke.mockReset();
  framework.version.mockResolvedValue('1.0.245');
  framework.channels = [];
  await i18n.changeLanguage('en');
});

describe('choosing the tab', () => {
  it.each([
    ['security', null, 'security'],
    ['bogus', 'about', 'about'],
    [null, 'bogus', 'general'],
    [null, null, 'general'],
    ['account', 'about', 'account'],
  ])('query %s with %s stored shows %s', (query, stored, tab) => expect(chooseSettingsTab(query, stored)).toBe(tab));

  it('reads the URL without storing, and stores a picked tab replacing the history entry', async () => {
    renderAt('/settings?tab=security');
    expect(screen.getByText('Sign-in and security')).toBeTruthy();
    expect(localStorage.getItem(SETTINGS_TAB_KEY)).toBeNull();
    const trigger = screen.getByRole('tab', { name: 'Account' });
    fireEvent.mouseDown(trigger);
    fireEvent.click(trigger);
    await act(async () => {});
    expect(localStorage.getItem(SETTINGS_TAB_KEY)).toBe('account');
    expect(where).toEqual({ path: '/settings', search: '?tab=account', type: 'REPLACE' });
  });

  it('keeps working when storage is closed', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('closed');
    });
    renderAt('/settings');
    expect(logger.warn).toHaveBeenCalledWith('[settings] хранилище закрыто, вкладка не вспомнится:', expect.any(Error));
    vi.restoreAllMocks();
  });
});

describe('the general tab', () => {
  it('switches the language live and stores it', async () => {
    renderAt('/settings');
    fireEvent.click(screen.getByRole('button', { name: 'Russian' }));
    await act(async () => {});
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Настройки');
    expect(screen.getByRole('button', { name: 'Русский' }).getAttribute('aria-pressed')).toBe('true');
    expect(localStorage.getItem('kelvorahub_language')).toBe('ru');
  });

  it('starts all switches on from unreadable JSON and stores the changed set', () => {
    localStorage.setItem(NOTIFICATIONS_KEY, 'not json');
    renderAt('/settings');
    const switches = screen.getAllByRole('switch');
    expect(switches.map((s) => s.getAttribute('aria-checked'))).toEqual(['true', 'true', 'true']);
    fireEvent.click(screen.getByRole('switch', { name: 'Print error' }));
    expect(localStorage.getItem(NOTIFICATIONS_KEY)).toBe('{"complete":true,"error":false,"cancelled":true}');
    fireEvent.click(screen.getByRole('button', { name: 'Disabled' }));
    expect(localStorage.getItem('kelvora.workshop.calm')).toBe('calm');
    expect(screen.getByRole('button', { name: 'Enabled' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('the account tab', () => {
  it('shows the fallbacks for a user without name and e-mail', async () => {
    renderAt('/settings?tab=account', {});
    await act(async () => {});
    expect([...document.querySelectorAll('dd')].map((d) => d.textContent)).toEqual(['Not specified', 'Not specified']);
    await act(async () => {
      await i18n.changeLanguage('ru');
    });
    expect([...document.querySelectorAll('dd')].map((d) => d.textContent)).toEqual(['Не указано', 'Не указан']);
  });

  it.each([
    ['rejected', true, null],
    ['pending', false, 'Deletion request received. We will delete the account and data within 30 days. Filed March 5, 2026.'],
  ])('a %s request: delete button %s, status %s', async (status, button, line) => {
    hub.hubRequest.mockResolvedValue(answer(200, { request: { id: 1, status, created_at: '2026-03-05T10:00:00Z' } }));
    renderAt('/settings?tab=account');
    await act(async () => {});
    expect(Boolean(screen.queryByRole('button', { name: 'Delete account' }))).toBe(button);
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(line);
  });
});

describe('the help links', () => {
  it('notes a link or the logs folder that could not be opened, clearing the note on each press', async () => {
    framework.invoke.mockImplementation(async (command: string) => {
      if (command === 'plugin:opener|open_url' || command === 'open_logs_folder') throw new Error('no handler');
      return null;
    });
    renderAt('/settings?tab=about');
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Terms of Use' }));
    await act(async () => {});
    expect(framework.invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://kelvora.tech/terms' });
    expect(screen.getByText('Could not open the browser.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open logs' }));
    await act(async () => {});
    expect(screen.queryByText('Could not open the browser.')).toBeNull();
    expect(screen.getByText("Couldn't open the logs folder.")).toBeTruthy();
    expect(logger.warn).toHaveBeenCalledWith('[settings] папка логов не открылась:', expect.any(Error));
  });
});

describe('the update card', () => {
  const phase = () => document.querySelector('[data-update-phase]')?.getAttribute('data-update-phase');

  it('checks, finds nothing, and keeps offering the check', async () => {
    framework.invoke.mockResolvedValueOnce(null);
    renderAt('/settings?tab=about');
    await act(async () => {});
    expect(screen.getByText('v1.0.245')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await act(async () => {});
    expect(phase()).toBe('up-to-date');
    expect(screen.getByText('You have the latest version')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy();
  });

  it('installs with progress, holds the percent for a total of 0 or none, and offers a retry after a failure', async () => {
    framework.invoke.mockResolvedValueOnce({ rid: 3, currentVersion: '1.0.245', version: '1.0.300', date: null, body: 'Faster' });
    renderAt('/settings?tab=about');
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await act(async () => {});
    expect(screen.getByText('Faster')).toBeTruthy();
    let fail!: (error: Error) => void;
    framework.invoke.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    fireEvent.click(screen.getByRole('button', { name: 'Download and install' }));
    await act(async () => {});
    const [deliver] = framework.channels;
    act(() => deliver({ event: 'Started', data: { contentLength: 200 } }));
    act(() => deliver({ event: 'Progress', data: { chunkLength: 50 } }));
    expect(screen.getByText('Downloading… 25%')).toBeTruthy();
    const zero = framework.channels.length;
    expect(zero).toBe(1);
    act(() => deliver({ event: 'Started', data: { contentLength: 0 } }));
    act(() => deliver({ event: 'Progress', data: { chunkLength: 50 } }));
    act(() => deliver({ event: 'Started', data: { contentLength: null } }));
    expect(screen.getByText('Downloading… 25%')).toBeTruthy();
    expect(document.body.textContent).not.toContain('NaN');
    await act(async () => fail(new Error('updates are installed only over an AppImage, and this program does not run as one')));
    expect(screen.getByText(/Update error: updates are installed only over an AppImage/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
    expect(framework.invoke).not.toHaveBeenCalledWith('plugin:process|restart');
  });
});
