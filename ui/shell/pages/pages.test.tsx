import { cleanup, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../../i18n';

initI18n();
afterEach(cleanup);
afterAll(() => i18n.changeLanguage('ru'));

const pages = Object.entries(import.meta.glob<{ default: ComponentType }>(['./*Page.tsx', '!./LoginPage.tsx'], { eager: true }));

describe('page titles', () => {
  it.each(pages)('%s has a title in both languages', async (_, module) => {
    const Page = module.default;
    await i18n.changeLanguage('ru');
    render(<Page />);
    const russian = screen.getByRole('heading', { level: 1 }).textContent ?? '';
    cleanup();
    await i18n.changeLanguage('en');
    render(<Page />);
    const english = screen.getByRole('heading', { level: 1 }).textContent ?? '';
    // A missing text shows its key path; a missing English text falls back to Russian.
    for (const title of [russian, english]) expect(title).not.toMatch(/^\w+(\.\w+)+$/);
    expect(english).not.toMatch(/[а-яё]/i);
  });
});
