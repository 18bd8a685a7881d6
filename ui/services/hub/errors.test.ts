import { describe, expect, it } from 'vitest';
import { httpStatusOf, isFeatureUnavailable, serverMessageOf, toError } from './errors';

describe('error values', () => {
  it('normalises any value to an error', () => {
    const error = new Error('x');
    expect(toError(error)).toBe(error);
    expect(toError('File too large').message).toBe('File too large');
    expect(toError({ code: 1 }).message).toBe('{"code":1}');
  });

  it.each([
    ['HTTP 404: Not Found', 404, true],
    ['HTTP 503: ', 503, true],
    ['HTTP 409: busy', 409, false],
    ['HTTP 4041: x', 404, true],
    ['Error HTTP 500: x', null, false],
    ['network down', null, false],
  ])('%s → %s', (message, status, unavailable) => {
    expect(httpStatusOf(new Error(message))).toBe(status);
    expect(isFeatureUnavailable(new Error(message))).toBe(unavailable);
  });

  it.each([
    ['HTTP 400: {"message":"bad file"}', 'bad file'],
    ['HTTP 400: {"error":"","detail":"too big"}', 'too big'],
    ['HTTP 400: {"other":1}', 'fallback'],
    ['HTTP 400: plain words', 'plain words'],
    ['HTTP 400: ', 'fallback'],
    ['HTTP 400: [1,2]', '[1,2]'],
    ['Upload cancelled', 'Upload cancelled'],
  ])('server message of %s', (message, expected) => expect(serverMessageOf(new Error(message), 'fallback')).toBe(expected));

  it('falls back for a value that is not an error', () => expect(serverMessageOf('HTTP 400: x', 'fallback')).toBe('fallback'));
});
