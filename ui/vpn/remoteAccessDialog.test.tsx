import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const state = vi.hoisted(() => ({
  host: {} as Record<string, unknown>,
  auth: { authToken: 'tok' as string | null, userInfo: { sub: 'acct-1' } as unknown },
}));
vi.mock('../services/printers', () => ({ usePrinterContext: () => state.host }));
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => state.auth }));
vi.mock('./EnrollmentScreen', () => ({ EnrollmentScreen: ({ printer }: { printer: { name: string } }) => <p data-enrollment-for={printer.name} /> }));
vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

import { i18n, initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { RemoteAccessDialog } from './RemoteAccessDialog';

initI18n([vpnTexts]);
const linked = { source: 'local', id: 'local:1', name: 'Voron', host: '192.168.1.20', port: null, addedAt: '', hubDeviceId: 42, hubAccountSub: 'acct-1' };
const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  state.auth = { authToken: 'tok', userInfo: { sub: 'acct-1' } };
  state.host = {
    printers: [linked],
    remoteDialog: { id: 'local:1', remove: false, sub: 'acct-1' },
    setRemoteDialog: vi.fn(),
    deletePrinter: vi.fn(async () => undefined),
    setHubLink: vi.fn(),
    refreshPrinters: vi.fn(),
  };
});

describe('RemoteAccessDialog', () => {
  it.each([
    ['enrollment', {}, {}, 'Remote access'],
    ['no token', {}, { authToken: null }, null],
    ['no account', {}, { userInfo: null }, null],
    ['unknown printer', { remoteDialog: { id: 'local:2', remove: false, sub: 'acct-1' } }, {}, null],
    ['removal', { remoteDialog: { id: 'local:1', remove: true, sub: 'acct-1' } }, {}, 'Uninstall Kelvora from printer'],
    [
      'removal of a printer linked by another account',
      { printers: [{ ...linked, hubAccountSub: 'acct-2' }], remoteDialog: { id: 'local:1', remove: true, sub: 'acct-1' } },
      {},
      null,
    ],
  ])('%s', async (_name, host, auth, title) => {
    Object.assign(state.host, host);
    Object.assign(state.auth, auth);
    render(<RemoteAccessDialog />);
    await flush();
    expect(screen.queryByRole('dialog')?.querySelector('h2')?.textContent ?? null).toBe(title);
  });

  it('removes the device after confirmation, clears the link and closes; a failure says so', async () => {
    state.host.remoteDialog = { id: 'local:1', remove: true, sub: 'acct-1' };
    const remove = state.host.deletePrinter as ReturnType<typeof vi.fn>;
    remove.mockRejectedValueOnce(new Error('HTTP 500: down'));
    render(<RemoteAccessDialog />);
    await flush();
    expect(screen.getByText('sudo sh /usr/local/lib/kelvora/install.sh --uninstall')).toBeTruthy();
    const press = async () => {
      fireEvent.click((await screen.findAllByRole('button', { name: 'Remove from account' }))[0]);
      await screen.findByText(/Remove this printer from your account/);
      fireEvent.click((await screen.findAllByRole('button', { name: 'Remove from account' })).at(-1)!);
      await flush();
    };
    await press();
    await screen.findByText('Couldn’t remove the printer from your account. Try again.');
    expect(state.host.setHubLink).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByText(/Remove this printer from your account/)).toBeNull());
    await press();
    await waitFor(() => expect(state.host.setRemoteDialog).toHaveBeenCalledWith(null));
    expect(remove).toHaveBeenLastCalledWith(42);
    expect(state.host.setHubLink).toHaveBeenCalledWith('local:1');
    expect(state.host.setRemoteDialog).toHaveBeenCalledWith(null);
  });
});
