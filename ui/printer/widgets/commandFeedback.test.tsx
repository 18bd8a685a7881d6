import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../../services/i18n';
import { ToastProvider } from '../page/ToastProvider';
import { widgetsTexts } from './texts';
import { useCommandFeedback } from './useCommandFeedback';

initI18n([widgetsTexts]);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('a failed printer command', () => {
  it.each([
    ['en', new Error('HTTP 404: Not Found'), 'Could not pause the print: HTTP 404: Not Found'],
    ['ru', new Error('HTTP 404: Not Found'), 'Не удалось поставить печать на паузу: HTTP 404: Not Found'],
    ['en', 'no reason', 'Could not pause the print'],
  ])('says what failed in %s before the raw reason', async (language, failure, shown) => {
    await i18n.changeLanguage(language);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let run: ReturnType<typeof useCommandFeedback> | undefined;
    function Probe() {
      run = useCommandFeedback('print', 'pp.commandFailed.factor');
      return null;
    }
    render(
      <ToastProvider>
        <Probe />
      </ToastProvider>,
    );
    let ok = true;
    await act(async () => {
      ok = await run!(() => Promise.reject(failure), 'pp.commandFailed.pause');
    });
    expect(ok).toBe(false);
    expect(screen.getByRole('status').textContent).toBe(shown);
  });
});
