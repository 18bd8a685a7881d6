import { describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => import('../services/session/testDoubles'));

import { authErrorKey, classifyAuthError, errorText } from '../services/hub/authErrors';
import { companyIdOf, decodeJwtPayload, displayNameOf } from '../services/session/token';

const jwt = (claims: object) =>
  `h.${btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(claims))))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '')}.s`;

describe('classifyAuthError', () => {
  it.each([
    ['Offline: error sending request', 'offline'],
    ['Keychain error: no secret service', 'storage'],
    ['Login failed: Неверный логин или пароль.', 'invalidCredentials'],
    ['Login failed: Invalid password', 'invalidCredentials'],
    ['token endpoint answered status 401', 'sessionExpired'],
    ['HTTP 403: Forbidden', 'sessionExpired'],
    ['token endpoint answered status 502', 'server'],
    ['Userinfo: 500', 'server'],
    ['Flow timeout', 'flowTimeout'],
    ['Sign-in cancelled', 'cancelled'],
    ['callback error=access_denied', 'cancelled'],
    ['Not authenticated', 'sessionExpired'],
    ['Refresh failed: invalid_grant', 'sessionExpired'],
    ['status 4011 is not a status', 'unknown'],
    ['', 'unknown'],
    ['something else', 'unknown'],
  ])('%j is %s', (text, kind) => {
    expect(classifyAuthError(text)).toBe(kind);
    expect(classifyAuthError(new Error(text))).toBe(kind);
  });

  it('gives the message key of the kind', () => {
    expect(authErrorKey('Offline: x')).toBe('auth.errors.offline');
    expect(authErrorKey(null)).toBe('auth.errors.unknown');
  });
});

describe('errorText', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    ['plain', 'plain'],
    [new Error('boom'), 'boom'],
    [{ message: 'inner' }, 'inner'],
    [{ Offline: 'dns error' }, 'Offline: dns error'],
    [{ code: { n: 1 } }, 'code: {"n":1}'],
    [{}, '[object Object]'],
    [42, '42'],
  ])('%j reads %j', (value, text) => expect(errorText(value)).toBe(text));
});

describe('token utilities', () => {
  it('decodes a base64url payload with UTF-8 text', () => {
    expect(decodeJwtPayload(jwt({ name: 'Анна ✓', n: 1 }))).toEqual({ name: 'Анна ✓', n: 1 });
    expect(decodeJwtPayload('no-dots')).toBeNull();
    expect(decodeJwtPayload('a.%%%.c')).toBeNull();
    expect(decodeJwtPayload(`a.${btoa('[1]')}.c`)).toBeNull();
  });

  it.each([
    [{ groups: ['staff', 'company:42', 'company:7'] }, '42'],
    [{ 'cognito:groups': ['company:9'] }, '9'],
    [{ groups: 'company:42' }, null],
    [{ groups: [1, 'staff'] }, null],
    [{}, null],
  ])('companyIdOf %j is %j', (claims, company) => expect(companyIdOf(jwt(claims))).toBe(company));

  it('companyIdOf answers null without a readable token', () => {
    expect(companyIdOf(null)).toBeNull();
    expect(companyIdOf('x.y.z')).toBeNull();
  });

  it.each([
    [{ given_name: 'Anna' }, null, 'Anna'],
    [{ preferred_username: 'anna42' }, null, 'anna42'],
    [{ given_name: 'Anna', family_name: 'Lind' }, null, 'Anna Lind'],
    [{ name: 'Token Name' }, { name: 'Info Name' }, 'Info Name'],
    [{ email: 'a@b.c' }, { lastName: 'Lind' }, 'Lind'],
    [{}, null, null],
  ])('displayNameOf %j with %j is %j', (claims, info, name) => expect(displayNameOf(jwt(claims), info)).toBe(name));
});
