// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { accentAt } from './accents';
import { formatBytes, formatDuration, formatEta, formatFilamentLength, formatNumber, formatUnixTime } from './format';
import { readNotificationPrefs, setNotificationPref } from './notificationPrefs';
import { printerAccent } from './printerAccent';
import { asList, asMember, asNumber, asObject, asText } from './wire';

describe('format', () => {
  it.each([
    [59.9, '00:59'],
    [3600, '01:00:00'],
    [-5, '00:00'],
    [360000, '100:00:00'],
    [Number.NaN, '00:00'],
  ])('duration %s is %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  // The same moments in both interface languages: units, decimal marks and
  // date order follow the language, whatever the system's locale is.
  const AT = new Date(2026, 11, 14, 23, 46, 16).getTime() / 1000;
  it.each([
    ['en', 'eta below a minute', () => formatEta(new Date(Date.now() + 30_000), 'en'), '<1m'],
    ['ru', 'eta below a minute', () => formatEta(new Date(Date.now() + 30_000), 'ru'), '<1м'],
    ['en', 'eta with hours', () => formatEta(new Date(Date.now() + (3 * 3600 + 5 * 60 + 40) * 1000), 'en'), '~3h 5m'],
    ['ru', 'eta with hours', () => formatEta(new Date(Date.now() + (3 * 3600 + 5 * 60 + 40) * 1000), 'ru'), '~3ч 5м'],
    ['en', 'eta in the past', () => formatEta(new Date(Date.now() - 1000), 'en'), '<1m'],
    ['ru', 'eta without a date', () => formatEta(null, 'ru'), '—'],
    ['en', 'bytes', () => formatBytes(1023, 'en'), '1023 B'],
    ['ru', 'bytes', () => formatBytes(1023, 'ru'), '1023 Б'],
    ['en', 'kilobytes', () => formatBytes(1536, 'en'), '2 KB'],
    ['ru', 'kilobytes', () => formatBytes(1048575, 'ru'), '1024 КБ'],
    ['en', 'megabytes', () => formatBytes(5.25 * 1048576, 'en'), '5.3 MB'],
    ['ru', 'megabytes', () => formatBytes(5.25 * 1048576, 'ru'), '5,3 МБ'],
    ['en', 'gigabytes', () => formatBytes(1.5 * 1073741824, 'en'), '1.50 GB'],
    ['ru', 'gigabytes', () => formatBytes(1.5 * 1073741824, 'ru'), '1,50 ГБ'],
    ['en', 'millimetres', () => formatFilamentLength(999.6, 'en'), '1000 mm'],
    ['ru', 'millimetres', () => formatFilamentLength(999.6, 'ru'), '1000 мм'],
    ['en', 'metres', () => formatFilamentLength(1250, 'en'), '1.3 m'],
    ['ru', 'metres', () => formatFilamentLength(1250, 'ru'), '1,3 м'],
    ['en', 'no length', () => formatFilamentLength(undefined, 'en'), '—'],
    ['en', 'kilograms', () => formatNumber(1234 / 1000, 2, 'en'), '1.23'],
    ['ru', 'kilograms', () => formatNumber(1234 / 1000, 2, 'ru'), '1,23'],
    ['en', 'a figure without grouping', () => formatNumber(12345.67, 1, 'en'), '12345.7'],
    ['ru', 'a figure without grouping', () => formatNumber(12345.67, 1, 'ru'), '12345,7'],
    ['en', 'a tie rounded up', () => formatNumber(0.125, 2, 'en'), '0.13'],
    ['ru', 'a negative figure', () => formatNumber(-0.05, 3, 'ru'), '-0,050'],
    ['de', 'a figure of a language without texts', () => formatNumber(2.5, 1, 'de'), '2,5'],
    ['en', 'date and time', () => formatUnixTime(AT, 'en'), '12/14/2026, 11:46:16 PM'],
    ['ru', 'date and time', () => formatUnixTime(AT, 'ru'), '14.12.2026, 23:46:16'],
    ['en-GB', 'date and time of a regional code', () => formatUnixTime(AT, 'en-GB'), '12/14/2026, 11:46:16 PM'],
    ['de', 'date and time of a language without texts', () => formatUnixTime(AT, 'de'), '14.12.2026, 23:46:16'],
    ['en', 'no time', () => formatUnixTime(0, 'en'), '—'],
  ])('%s: %s', (_language, _what, text, expected) => {
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2026, 0, 1));
    // ICU writes a narrow no-break space before "PM".
    expect(text().replace(/\u202f/g, ' ')).toBe(expected);
    vi.restoreAllMocks();
  });
});

describe('wire readers', () => {
  it('accept only the exact shape', () => {
    expect(asNumber('5')).toBeNull();
    expect(asNumber(Infinity)).toBeNull();
    expect(asText('')).toBeNull();
    expect(asObject([])).toBeNull();
    expect(asList('abc', asText)).toEqual([]);
    expect(asList(['a', 1, 'b'], asText)).toEqual(['a', 'b']);
    expect(asMember('b', ['a', 'b'] as const)).toBe('b');
  });

  it('cycles accents', () => {
    expect(printerAccent(12)).toBe('var(--color-printer-accent-3)');
    expect(accentAt(7)).toBe('emerald');
  });
});

describe('notification preferences', () => {
  afterEach(() => localStorage.clear());

  it('reads missing or odd fields as on', () => {
    localStorage.setItem('kelvorahub_notifications', '{"error":false}');
    expect(readNotificationPrefs()).toEqual({ complete: true, error: false, cancelled: true });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('kelvorahub_notifications', 'null');
    expect(readNotificationPrefs()).toEqual({ complete: true, error: true, cancelled: true });
    localStorage.setItem('kelvorahub_notifications', '{oops');
    expect(readNotificationPrefs()).toEqual({ complete: true, error: true, cancelled: true });
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('stores one change and keeps the rest', () => {
    expect(setNotificationPref('cancelled', false)).toEqual({ complete: true, error: true, cancelled: false });
    expect(JSON.parse(localStorage.getItem('kelvorahub_notifications')!)).toEqual({
      complete: true,
      error: true,
      cancelled: false,
    });
  });
});
