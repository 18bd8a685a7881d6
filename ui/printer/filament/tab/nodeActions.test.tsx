import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { MoonrakerClient } from '../../../services/printers/moonraker/client';
import { i18n, initI18n } from '../../../services/i18n';
import { ToastProvider } from '../../page/ToastProvider';
import { widgetsTexts } from '../../widgets/texts';
import { filamentTexts } from '../texts';
import { ReelmarkProvider } from './bridge';
import { BedActions, useNodeAction } from './nodeActions';

initI18n([widgetsTexts, filamentTexts]);

function Bed() {
  const { send } = useNodeAction(true);
  return <BedActions enabled send={send} />;
}

describe('a refused map action', () => {
  it.each([
    ['en', 'Klipper busy', 'Could not set the temperature: Klipper busy'],
    ['ru', 'Klipper busy', 'Не удалось задать температуру: Klipper busy'],
    ['en', undefined, 'Execution error'],
    ['ru', undefined, 'Ошибка выполнения'],
  ])('says in %s what failed before the printer’s reason (%s)', async (language, reason, shown) => {
    await i18n.changeLanguage(language);
    const client = { sendGcode: async () => ({ success: false, error: reason }) } as unknown as MoonrakerClient;
    render(
      <ToastProvider>
        <ReelmarkProvider client={client}>
          <Bed />
        </ReelmarkProvider>
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText(i18n.t('pp.coolDown')));
    expect((await screen.findByRole('status')).textContent).toBe(shown);
  });
});
