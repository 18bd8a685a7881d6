// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { accentAt } from './accents';
import { formatBytes, formatDuration, formatEta, formatFilamentLength, formatUnixTime } from './format';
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

  it('shows remaining time', () => {
    const now = Date.now();
    vi.spyOn(Date, 'now').mockReturnValue(now);
    expect(formatEta(new Date(now + 30_000))).toBe('<1м');
    expect(formatEta(new Date(now + (3 * 3600 + 5 * 60 + 40) * 1000))).toBe('~3ч 5м');
    expect(formatEta(new Date(now - 1000))).toBe('<1м');
    expect(formatEta(null)).toBe('—');
  });

  it.each([
    [1023, '1023 B'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [5 * 1048576, '5.0 MB'],
    [1.5 * 1073741824, '1.50 GB'],
  ])('bytes %s are %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it('writes filament lengths and times', () => {
    expect(formatFilamentLength(999.6)).toBe('1000 мм');
    expect(formatFilamentLength(1000)).toBe('1.0 м');
    expect(formatFilamentLength(0)).toBe('0 мм');
    expect(formatFilamentLength(undefined)).toBe('—');
    expect(formatUnixTime(0)).toBe('—');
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
    expect(printerAccent(12)).toBe('#4ade80');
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
