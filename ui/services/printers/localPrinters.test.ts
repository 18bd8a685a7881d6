// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));

import { LOCAL_PRINTERS_KEY, readLocalPrinters, visibleTo } from './localPrinters';
import type { LocalPrinter } from './printerRecord';

const good: LocalPrinter = {
  source: 'local',
  id: 'local:0b7c',
  name: 'Voron',
  host: '192.168.1.20',
  port: 7125,
  addedAt: '2025-03-01T10:00:00.000Z',
  catalogModelKey: null,
  daemon: { version: '1.2', features: ['pair'], checkedAt: '2025-03-01T10:00:01.000Z' },
  hubDeviceId: 42,
  channel: 'lan',
  hubAccountSub: 'acc-1',
};

afterEach(() => {
  localStorage.clear();
  log.warn.mockReset();
  vi.restoreAllMocks();
});

function store(text: string) {
  localStorage.setItem(LOCAL_PRINTERS_KEY, text);
}

describe('readLocalPrinters', () => {
  it('keeps valid rows in stored order with their other fields, and drops the rest silently', () => {
    const minimal = { source: 'local', id: 'local:1', name: '', host: '10.0.0.5', port: null, addedAt: 'x', extra: [1] };
    const bad = [
      { ...good, id: '0b7c' },
      { ...good, id: 7 },
      { ...good, source: 'cloud' },
      { ...good, port: '7125' },
      { ...minimal, port: undefined },
      { ...good, name: null },
      { ...good, host: 5 },
      { ...good, addedAt: 1 },
      { ...good, hubDeviceId: 0 },
      { ...good, hubDeviceId: 1.5 },
      { ...good, hubDeviceId: '42' },
      { ...good, hubDeviceId: 2 ** 53 },
      { ...good, channel: 3 },
      { ...good, catalogModelKey: 3 },
      null,
      'local:9',
      [good],
    ];
    store(JSON.stringify([bad[0], good, ...bad.slice(1), minimal]));
    expect(readLocalPrinters()).toEqual([good, minimal]);
    expect(log.warn).not.toHaveBeenCalled();
  });

  it.each([
    ['absent', null],
    ['an object', '{"source":"local"}'],
    ['a number', '3'],
    ['null', 'null'],
  ])('gives an empty list without a warning when the value is %s', (_, text) => {
    if (text !== null) store(text);
    expect(readLocalPrinters()).toEqual([]);
    expect(log.warn).not.toHaveBeenCalled();
  });

  it('gives an empty list with a warning when the text is not JSON', () => {
    store('[{"source":');
    expect(readLocalPrinters()).toEqual([]);
    expect(log.warn).toHaveBeenCalledWith('[local-printers] хранилище нечитаемо, начинаем с пустого списка');
  });

  it('gives an empty list with a warning when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readLocalPrinters()).toEqual([]);
    expect(log.warn).toHaveBeenCalledWith('[local-printers] хранилище недоступно, начинаем с пустого списка');
  });
});

describe('visibleTo', () => {
  const { hubDeviceId, channel, hubAccountSub, ...unlinked } = good;

  it('shows the hub link only to the account that made it', () => {
    expect(visibleTo(good, 'acc-1')).toBe(good);
    expect(visibleTo(good, 'acc-2')).toEqual(unlinked);
    expect(visibleTo(good, null)).toEqual(unlinked);
    expect(good).toMatchObject({ hubDeviceId, channel, hubAccountSub });
  });

  it('hides a link that names no account from everyone', () => {
    const orphan = { ...unlinked, hubDeviceId: 7 };
    expect(visibleTo(orphan, 'acc-1')).toEqual(unlinked);
    expect(visibleTo(unlinked, 'acc-1')).toBe(unlinked);
  });
});
