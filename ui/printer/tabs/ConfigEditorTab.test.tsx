import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const ok = <T,>(data: T) => ({ success: true as const, data });
const listed = (...paths: string[]) => ok(paths.map((path) => ({ path, size: 10, modified: 1_700_000_000 })));

const client = {
  get: vi.fn(),
  fetch: vi.fn(async () => new Response('[printer]\n')),
  moveFile: vi.fn(async () => ok({})),
  deleteFile: vi.fn(async () => ok({})),
  postJson: vi.fn(async () => ok({})),
  uploadFile: vi.fn(async () => ok({})),
  nativeRequest: vi.fn(),
  sendGcode: vi.fn(),
};
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client }) }));
const printer = { canControl: true };
vi.mock('../../services/printers/page/contexts', () => ({
  usePrinterState: () => printer,
  usePrinterNameContext: () => ({ name: 'Voron', serial: null }),
}));

import { i18n, initI18n } from '../../services/i18n';
import { ToastProvider } from '../page/ToastProvider';
import { widgetsTexts } from '../widgets/texts';
import ConfigEditorTab from './ConfigEditorTab';

initI18n([widgetsTexts]);
await i18n.changeLanguage('en');

beforeEach(() => {
  vi.clearAllMocks();
  printer.canControl = true;
  client.get.mockResolvedValue(listed('macros.cfg', 'printer.cfg'));
});

const renderTab = () =>
  render(
    <ToastProvider>
      <ConfigEditorTab />
    </ToastProvider>,
  );

describe('config file actions', () => {
  it('reach every file by keyboard through its menu', async () => {
    const user = userEvent.setup();
    renderTab();
    const trigger = await screen.findByRole('button', { name: 'Actions for printer.cfg' });
    trigger.focus();
    await user.keyboard('{Enter}');
    const menu = await screen.findByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((item) => item.textContent),
    ).toEqual(['Download', 'Duplicate', 'Rename', 'Delete']);
    await user.keyboard('r');
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Rename'));
    await user.keyboard('{Enter}');
    const field = await screen.findByTestId('config-file-name');
    await waitFor(() => expect(document.activeElement).toBe(field));
    await user.clear(field);
    await user.keyboard('main.cfg{Enter}');
    await waitFor(() => expect(client.moveFile).toHaveBeenCalledWith('printer.cfg', 'main.cfg', 'config'));
  });

  it('asks before a delete chosen from the menu', async () => {
    const user = userEvent.setup();
    renderTab();
    await user.click(await screen.findByRole('button', { name: 'Actions for macros.cfg' }));
    await user.click(within(await screen.findByRole('menu')).getByRole('menuitem', { name: 'Delete' }));
    expect(await screen.findByText('File "macros.cfg" will be permanently deleted. Continue?')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(client.deleteFile).toHaveBeenCalledWith('macros.cfg', 'config'));
  });

  it('offers only the download to a user without control', async () => {
    printer.canControl = false;
    const user = userEvent.setup();
    renderTab();
    await user.click(await screen.findByRole('button', { name: 'Actions for macros.cfg' }));
    const items = within(await screen.findByRole('menu')).getAllByRole('menuitem');
    expect(items.filter((item) => item.getAttribute('aria-disabled') !== 'true').map((item) => item.textContent)).toEqual(['Download']);
  });

  it('deletes the open file from the editor and closes it', async () => {
    const user = userEvent.setup();
    renderTab();
    await user.click(await screen.findByTestId('config-file-printer.cfg'));
    await user.click(await screen.findByTestId('config-delete-open'));
    expect(await screen.findByText('File "printer.cfg" will be permanently deleted. Continue?')).toBeTruthy();
    client.get.mockResolvedValue(listed('macros.cfg'));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(client.deleteFile).toHaveBeenCalledWith('printer.cfg', 'config'));
    expect(await screen.findByText('Select a file to edit')).toBeTruthy();
    expect(screen.queryByTestId('config-delete-open')).toBeNull();
  });
});
