import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework', () => ({ isBackendAvailable: () => false, invoke: vi.fn(() => new Promise(() => {})), listen: vi.fn(async () => () => {}) }));

import { initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { PrinterProvider } from '../services/printers/PrinterProvider';
import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { FileDropProvider } from '../services/gcode/fileDrop';
import { VPNProvider, VPNStatusProvider } from '../services/vpn';
import { AppRoutes } from './routes';

initI18n(areaTexts);
afterEach(() => {
  localStorage.removeItem('kelvora:local-printers');
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

const signedOut = { isAuthenticated: false, isLoading: false, status: '' } as AuthContextValue;

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AuthContext.Provider value={signedOut}>
        <FileDropProvider enabled={false}>
          <VPNStatusProvider enabled={false}>
            <VPNProvider>
              <PrinterProvider>
                <AppRoutes />
                <Routes>
                  <Route path="*" element={<Where />} />
                </Routes>
              </PrinterProvider>
            </VPNProvider>
          </VPNStatusProvider>
        </FileDropProvider>
      </AuthContext.Provider>
    </MemoryRouter>,
  );
}

describe('routes without sign-in', () => {
  it.each(['/', '/settings', '/printer/local:ab', '/nowhere'])('%s lands on the sign-in page', async (path) => {
    renderAt(path);
    await waitFor(() => expect(screen.getByTestId('path').textContent).toBe('/login'));
  });
});

describe('routes without sign-in while a local printer is stored', () => {
  beforeEach(() => {
    const printer = { source: 'local', id: 'local:ab', name: 'Voron', host: '10.0.0.2', port: null, addedAt: '2025-01-01' };
    localStorage.setItem('kelvora:local-printers', JSON.stringify([printer]));
  });

  it.each(['/', '/dashboard', '/printer/local:ab', '/printer/local:ab/files'])('%s is shown', async (path) => {
    renderAt(path);
    expect(await screen.findByRole('heading', { level: 1 })).toBeTruthy();
    expect(screen.getByTestId('path').textContent).toBe(path);
  });

  it.each(['/printer/local:abc', '/vpn', '/settings'])('%s lands on the sign-in page', async (path) => {
    renderAt(path);
    await waitFor(() => expect(screen.getByTestId('path').textContent).toBe('/login'));
  });
});
