import { cleanup, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../framework', () => ({ isBackendAvailable: () => false, invoke: vi.fn(async () => null), listen: vi.fn(async () => () => undefined) }));

import { PrinterProvider } from '../../services/printers/PrinterProvider';
import { i18n, initI18n } from '../../services/i18n';
import { areaTexts } from '../areaTexts';
import { AuthContext, type AuthContextValue } from '../../services/session/AuthProvider';
import { VPNProvider, VPNStatusProvider } from '../../services/vpn';

initI18n(areaTexts);
afterAll(() => i18n.changeLanguage('ru'));

const signedOut = { isAuthenticated: false, isLoading: false, status: '' } as AuthContextValue;

const pages = Object.entries(import.meta.glob<{ default: ComponentType }>(['./*Page.tsx', '!./LoginPage.tsx'], { eager: true }));

describe('page titles', () => {
  it.each(pages)('%s has a title in both languages', async (_, module) => {
    const Page = () => (
      <MemoryRouter>
        <AuthContext.Provider value={signedOut}>
          <VPNStatusProvider enabled={false}>
            <VPNProvider>
              <PrinterProvider>
                <module.default />
              </PrinterProvider>
            </VPNProvider>
          </VPNStatusProvider>
        </AuthContext.Provider>
      </MemoryRouter>
    );
    await i18n.changeLanguage('ru');
    render(<Page />);
    const russian = (await screen.findByRole('heading', { level: 1 })).textContent ?? '';
    cleanup();
    await i18n.changeLanguage('en');
    render(<Page />);
    const english = (await screen.findByRole('heading', { level: 1 })).textContent ?? '';
    // A missing text shows its key path; a missing English text falls back to Russian.
    for (const title of [russian, english]) expect(title).not.toMatch(/^\w+(\.\w+)+$/);
    expect(english).not.toMatch(/[а-яё]/i);
  });
});
