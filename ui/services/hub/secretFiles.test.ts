import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';

vi.mock('../../framework/logger', () => import('../session/testDoubles'));
vi.mock('../../framework', () => ({ invoke: vi.fn(), isBackendAvailable: () => true }));

import { authErrorKey, secretRefusalOf } from './authErrors';
import { kindsOf, parseSecretFiles } from './secretFiles';

const NO_KEYRING = 'the keyring is not running or not reachable; start it and try again';
const OTHER_KEY = 'this keyring cannot open the stored file, which was sealed with another key; keep it aside from the keyring notice to start afresh';

describe('the secret store refusals', () => {
  it.each([
    [`Keychain error: Failed to write refresh_token: ${NO_KEYRING}`, 'keyringMissing', 'secretFiles.refused.keyringMissing'],
    [`Keychain error: Failed to write paired_tokens: ${OTHER_KEY}`, 'unreadable', 'secretFiles.refused.unreadable'],
    [new Error(`Не удалось записать printer-credentials.json: ${OTHER_KEY}`), 'unreadable', 'secretFiles.refused.unreadable'],
    [OTHER_KEY, 'unreadable', 'secretFiles.refused.unreadable'],
    ['Keychain error: Failed to write access_token: Permission denied (os error 13)', null, 'auth.errors.storage'],
    ['Offline: error sending request', null, 'auth.errors.offline'],
  ])('%j is %s, shown as %s', (error, refusal, key) => {
    expect(secretRefusalOf(error)).toBe(refusal);
    expect(authErrorKey(error)).toBe(key);
  });
});

// The reasons as the backend's secret store words them, read from its header.
it('knows the secret store reasons by their texts', () => {
  const header = readFileSync(new URL('../../../libs/common/secret_store/secret_store.hpp', import.meta.url), 'utf8');
  const reason = (name: string) => {
    const found = new RegExp(`${name}\\[\\]\\s*=((?:\\s*"[^"]*")+);`).exec(header);
    return found ? [...found[1]!.matchAll(/"([^"]*)"/g)].map((part) => part[1]).join('') : '';
  };
  expect(reason('kNoKeyring')).toBe(NO_KEYRING);
  expect(reason('kOtherKey')).toBe(OTHER_KEY);
});

describe('the unreadable files answer', () => {
  it('reads the list and the kinds it names, each once in a fixed order', () => {
    const files = parseSecretFiles([
      { file: 'bambu-printers.json', kind: 'bambu_codes' },
      { file: 'access_token', kind: 'sign_in' },
      { file: 'refresh_token', kind: 'sign_in', extra: 1 },
    ]);
    expect(files).toEqual([
      { file: 'bambu-printers.json', kind: 'bambu_codes' },
      { file: 'access_token', kind: 'sign_in' },
      { file: 'refresh_token', kind: 'sign_in' },
    ]);
    expect(kindsOf(files!)).toEqual(['sign_in', 'bambu_codes']);
  });

  it.each([
    ['not a list', { file: 'a', kind: 'sign_in' }],
    ['a row that is no object', ['access_token']],
    ['an unknown kind', [{ file: 'a', kind: 'passwords' }]],
    ['a file that is no text', [{ file: 7, kind: 'sign_in' }]],
    ['more files than the application has', Array.from({ length: 17 }, () => ({ file: 'a', kind: 'sign_in' }))],
    ['a huge list', Array.from({ length: 100_000 }, () => ({ file: 'a', kind: 'sign_in' }))],
  ])('refuses %s', (_what, answer) => {
    expect(parseSecretFiles(answer)).toBeNull();
  });
});
