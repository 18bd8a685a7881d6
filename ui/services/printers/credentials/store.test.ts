import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../../framework', () => ({ invoke: (...args: unknown[]) => invoke(...args), isBackendAvailable: () => false }));
const { savePrinterCredentials, loadCredentialStore } = await import('./store');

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
  expect(results).toEqual([true, true]);
  expect(Object.keys(JSON.parse(file))).toEqual(['local:a', 'local:b']);
});

it.each([['not json'], ['[1]'], ['"text"']])('refuses to save over an unreadable store %s', async (content) => {
  file = content;
  expect(await savePrinterCredentials('local:a', { kind: 'apiKey', apiKey: 'A' })).toBe(false);
  expect(file).toBe(content);
});

it('drops records of a wrong shape on load', async () => {
  file = JSON.stringify({ a: { kind: 'apiKey', apiKey: 'k' }, b: { kind: 'apiKey' }, c: 5 });
  expect(await loadCredentialStore()).toEqual({ a: { kind: 'apiKey', apiKey: 'k' } });
});
