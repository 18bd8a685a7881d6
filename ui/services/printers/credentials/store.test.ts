import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../../framework', () => ({ invoke: (...args: unknown[]) => invoke(...args), isBackendAvailable: () => false }));
const { savePrinterCredentials, loadCredentialStore } = await import('./store');
const { onUnreadableSecretSave } = await import('../../hub/secretFiles');

// The backend's refusals, as the secret store words them.
const NO_KEYRING = 'the keyring is not running or not reachable; start it and try again';
const OTHER_KEY = 'this keyring cannot open the stored file, which was sealed with another key; keep it aside from the keyring notice to start afresh';

let file: string;
beforeEach(() => {
  file = '{}';
  invoke.mockImplementation(async (command: string, args: { payload: string }) => {
    if (command === 'load_printer_credentials') return file;
    await new Promise((resolve) => setTimeout(resolve, 5));
    file = args.payload;
    return null;
  });
});
afterEach(() => invoke.mockReset());

it('keeps both records of two concurrent saves', async () => {
  const results = await Promise.all([
    savePrinterCredentials('local:a', { kind: 'apiKey', apiKey: 'A' }),
    savePrinterCredentials('local:b', { kind: 'account', username: 'u', password: 'p' }),
  ]);
  expect(results).toEqual([{ saved: true }, { saved: true }]);
  expect(Object.keys(JSON.parse(file))).toEqual(['local:a', 'local:b']);
});

it.each([['not json'], ['[1]'], ['"text"']])('refuses to save over an unreadable store %s', async (content) => {
  file = content;
  expect(await savePrinterCredentials('local:a', { kind: 'apiKey', apiKey: 'A' })).toEqual({ saved: false, refusal: null });
  expect(file).toBe(content);
});

// A file the keyring cannot open fails the load, so nothing is saved and the
// notice is called back; without a keyring the save itself is refused.
it('tells which refusal of the keyring stopped a save', async () => {
  const calledBack = vi.fn();
  const stop = onUnreadableSecretSave(calledBack);
  invoke.mockImplementation(async (command: string) => {
    if (command === 'load_printer_credentials') throw `Не удалось прочитать printer-credentials.json: ${OTHER_KEY}`;
    throw new Error('no save may follow an unreadable load');
  });
  expect(await savePrinterCredentials('local:a', { kind: 'apiKey', apiKey: 'A' })).toEqual({ saved: false, refusal: 'unreadable' });
  expect(calledBack).toHaveBeenCalledTimes(1);
  invoke.mockImplementation(async (command: string) => {
    if (command === 'load_printer_credentials') return '{}';
    throw `Не удалось записать printer-credentials.json: ${NO_KEYRING}`;
  });
  expect(await savePrinterCredentials('local:a', { kind: 'apiKey', apiKey: 'A' })).toEqual({ saved: false, refusal: 'keyringMissing' });
  expect(calledBack).toHaveBeenCalledTimes(1);
  stop();
});

it('drops records of a wrong shape on load', async () => {
  file = JSON.stringify({ a: { kind: 'apiKey', apiKey: 'k' }, b: { kind: 'apiKey' }, c: 5 });
  expect(await loadCredentialStore()).toEqual({ a: { kind: 'apiKey', apiKey: 'k' } });
});
