import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
const framework = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../framework', () => ({ invoke: framework.invoke, isBackendAvailable: () => true }));

import { i18n, initI18n } from '../services/i18n';
import { reportSecretRefusal } from '../services/hub/secretFiles';
import { areaTexts } from './areaTexts';
import { SecretFilesNotice } from './SecretFilesNotice';

initI18n(areaTexts);

const UNREADABLE = [
  { file: 'paired_tokens', kind: 'pairings' },
  { file: 'access_token', kind: 'sign_in' },
  { file: 'refresh_token', kind: 'sign_in' },
  { file: 'printer-credentials.json', kind: 'printer_passwords' },
];
const OTHER_KEY = 'Failed to write paired_tokens: this keyring cannot open the stored file, which was sealed with another key; keep it aside';

// The backend as the notice meets it: `files` unreadable until set aside.
function backend(files: object[], setAside: () => Promise<unknown> = async () => []) {
  let left = files;
  framework.invoke.mockImplementation(async (command: string) => {
    if (command === 'unreadable_secret_files') return left;
    if (command === 'set_aside_secret_files') {
      const answer = await setAside();
      left = [];
      return answer;
    }
    throw new Error(`unexpected ${command}`);
  });
}

const notice = () => screen.queryByTestId('secret-files-notice');
const commands = () => framework.invoke.mock.calls.map(([command]) => command);

beforeEach(async () => {
  framework.invoke.mockReset();
  await i18n.changeLanguage('en');
});

describe('the unreadable secrets notice', () => {
  it('shows nothing while every file opens', async () => {
    backend([]);
    render(<SecretFilesNotice />);
    await act(async () => {});
    expect(commands()).toEqual(['unreadable_secret_files']);
    expect(notice()).toBeNull();
  });

  it('says what is lost in either language and keeps the files aside only after the confirmation', async () => {
    backend(UNREADABLE);
    render(<SecretFilesNotice />);
    await screen.findByTestId('secret-files-notice');
    expect(notice()?.textContent).toContain('Saved secrets cannot be opened');
    expect(notice()?.textContent).toContain(': your sign-in, printer pairings, and printer credentials (passwords, API keys).');
    await act(async () => i18n.changeLanguage('ru'));
    expect(notice()?.textContent).toContain('вход в учётную запись, сопряжения с принтерами и учётные данные принтеров (пароли, API-ключи)');
    await act(async () => i18n.changeLanguage('en'));

    fireEvent.click(screen.getByTestId('secret-files-start-afresh'));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('Until a keyring that opens them comes back, you lose: your sign-in, printer pairings, and printer credentials (passwords, API keys).');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(commands()).not.toContain('set_aside_secret_files');

    fireEvent.click(screen.getByTestId('secret-files-start-afresh'));
    fireEvent.click(await screen.findByRole('button', { name: 'Keep aside and start afresh' }));
    await act(async () => {});
    expect(commands().filter((command) => command === 'set_aside_secret_files')).toHaveLength(1);
    expect(notice()).toBeNull();
  });

  it('says when the files could not be kept aside, and offers the way on again', async () => {
    backend(UNREADABLE, async () => Promise.reject('Could not keep paired_tokens aside: Permission denied (os error 13)'));
    render(<SecretFilesNotice />);
    fireEvent.click(await screen.findByTestId('secret-files-start-afresh'));
    fireEvent.click(await screen.findByRole('button', { name: 'Keep aside and start afresh' }));
    expect(await screen.findByText('The files could not be kept aside. Check that the data folder can be written to.')).toBeTruthy();
    expect((screen.getByTestId('secret-files-start-afresh') as HTMLButtonElement).disabled).toBe(false);
  });

  it('put away with Later, comes back when a save is refused over an unreadable file', async () => {
    backend(UNREADABLE);
    render(<SecretFilesNotice />);
    await screen.findByTestId('secret-files-notice');
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(notice()).toBeNull();
    // A refusal for a keyring that does not run is not this notice's matter:
    // it does not even ask the backend again.
    act(() => void reportSecretRefusal('Failed to write paired_tokens: the keyring is not running or not reachable; start it and try again'));
    expect(commands()).toEqual(['unreadable_secret_files']);
    act(() => void reportSecretRefusal(OTHER_KEY));
    expect(commands()).toEqual(['unreadable_secret_files', 'unreadable_secret_files']);
    await screen.findByTestId('secret-files-notice');
  });
});
