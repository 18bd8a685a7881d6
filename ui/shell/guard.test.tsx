import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework', () => ({ isBackendAvailable: () => false, invoke: vi.fn() }));

import { initI18n } from '../i18n';
import { PrinterProvider } from '../fleet/PrinterProvider';
import { AuthProvider } from './frames';
import { AppRoutes } from './routes';

initI18n();
afterEach(cleanup);

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AuthProvider>
        <PrinterProvider>
          <AppRoutes />
          <Routes>
            <Route path="*" element={<Where />} />
          </Routes>
        </PrinterProvider>
      </AuthProvider>
    </MemoryRouter>,
  );
}

describe('routes without sign-in', () => {
  it.each(['/', '/settings', '/printer/local:ab', '/nowhere'])('%s lands on the sign-in page', async (path) => {
    renderAt(path);
    await waitFor(() => expect(screen.getByTestId('path').textContent).toBe('/login'));
  });
});
