// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));
const hub = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('../hub/apiClient', () => ({ hubGet: hub.get, hubRequest: vi.fn() }));

import { buildModelIndex, CATALOG_CACHE_KEY, catalogModelName, describePrinterModel, loadPrinterCatalog, normaliseCatalog } from './catalog';
import { toHubPrinter } from './hubDevices';
import { hasAutoModelKey, readAutoModelKey, subscribeAutoModelKeys, writeAutoModelKey } from './autoModelKeys';

afterEach(() => {
  localStorage.clear();
  hub.get.mockReset();
  log.warn.mockReset();
});

describe('toHubPrinter', () => {
  it.each([
    [{ id: 1, vpn: { ip_address: '100.64.0.7' }, client_ip: '0.0.0.0' }, '100.64.0.7'],
    [{ id: 1, client_ip: '0.0.0.0' }, undefined],
    [{ id: 1, vpn: { ip_address: '' }, client_ip: '192.168.1.9' }, '192.168.1.9'],
  ])('client_ip of %j is %s', (item, ip) => expect(toHubPrinter(item).client_ip).toBe(ip));

  it.each([
    [{ access: { status: 'device_offline' }, vpn: { online: true } }, false],
    [{ access: { status: 'ok' }, vpn: { online: false } }, true],
    [{ vpn: { online: true } }, true],
    [{}, false],
  ])('online of %j is %s', (item, online) => expect(toHubPrinter({ id: 1, ...item }).is_online).toBe(online));

  it('takes fallbacks for the id, name, activity and counters', () => {
    expect(toHubPrinter({ device_id: 9, device_name: '', printer_serial: 'SN9', last_seen: 't', transfer_rx: 0, wg_status: { endpoint: 'e' } })).toMatchObject({
      source: 'cloud',
      id: 9,
      printer_name: 'SN9',
      last_activity: 't',
      transfer_rx: 0,
      transfer_tx: 0,
      printer_model_key: null,
      wg_connected: false,
      endpoint: 'e',
    });
  });
});

const raw = {
  version: 3,
  vendors: [{ key: 'BL', name: 'Bambu' }, { key: 'x' }, { key: 'kv', name: 'Kelvora' }],
  models: [
    { key: 'X1C', vendor_key: 'bl', name: 'X1 Carbon', aliases: ['X1', 'x1c', 7], has_profile: true, cover_url: '' },
    { key: 'k1', vendor_key: 'kv', name: 'K1', aliases: ['x1c'], has_profile: 'yes' },
    { key: 'nameless', vendor_key: 'kv' },
  ],
};

describe('catalogue', () => {
  it('normalises, drops incomplete entries and indexes aliases after keys', () => {
    const catalog = normaliseCatalog(raw)!;
    expect(catalog.vendors).toEqual([
      { key: 'bl', name: 'Bambu' },
      { key: 'kv', name: 'Kelvora' },
    ]);
    expect(catalog.models.map((m) => [m.key, m.aliases, m.hasProfile, m.coverUrl])).toEqual([
      ['x1c', ['x1', 'x1c'], true, null],
      ['k1', ['x1c'], false, null],
    ]);
    const index = buildModelIndex(catalog);
    expect(index.byKey.get('x1')?.key).toBe('x1c');
    expect(index.byKey.get('x1c')?.key).toBe('x1c');
    const later = buildModelIndex({ ...catalog, models: [...catalog.models, { ...catalog.models[1]!, key: 'x1', name: 'Later' }] });
    expect(later.byKey.get('x1')?.name).toBe('Later');
  });

  it.each([
    [
      { source: 'local', catalogModelKey: ' X1 ' },
      { vendorName: 'Bambu', modelName: 'X1 Carbon', hasProfile: true },
    ],
    [{ source: 'local', catalogModelKey: 'unknown-k1' }, null],
    [
      { source: 'cloud', printer_model_key: 'unknown-k1' },
      { vendorName: null, modelName: 'unknown-k1', model: null, hasProfile: false },
    ],
    [{ source: 'cloud', printer_model_key: '', autoModelKey: 'unknown-k1' }, null],
    [
      { source: 'cloud', printer_model_key: null, autoModelKey: 'K1' },
      { vendorName: 'Kelvora', modelName: 'K1', hasProfile: false },
    ],
    [{ source: 'local' }, null],
  ])('describes %j', (printer, info) => {
    const described = describePrinterModel(printer, buildModelIndex(normaliseCatalog(raw)!));
    if (info === null) expect(described).toBeNull();
    else expect(described).toMatchObject(info);
  });

  it.each([
    ['bambu x1', 'Bambu', 'bambu x1'],
    ['BAMBU', 'Bambu', 'BAMBU'],
    ['BambuX1', 'Bambu', 'Bambu BambuX1'],
    ['K1', 'Kelvora', 'Kelvora K1'],
    ['K1', null, 'K1'],
  ])('names model %s of vendor %s as %s', (modelName, vendorName, name) => {
    const model = { key: 'm', vendorKey: 'v', name: modelName, aliases: [], coverUrl: null, coverSha256: null, hasProfile: false };
    expect(catalogModelName({ vendorName, modelName, model, hasProfile: false })).toBe(name);
  });

  it('names no model for an unknown or uncatalogued key', () => {
    const index = buildModelIndex(normaliseCatalog(raw)!);
    expect(catalogModelName(describePrinterModel({ source: 'cloud', printer_model_key: 'unknown-k1' }, index))).toBe('');
    expect(catalogModelName(describePrinterModel({ source: 'cloud', printer_model_key: null, autoModelKey: 'k1' }, index))).toBe('Kelvora K1');
    expect(catalogModelName(null)).toBe('');
  });

  it('keeps a loaded catalogue and falls back to it when the hub fails', async () => {
    hub.get.mockResolvedValueOnce(raw);
    const first = await loadPrinterCatalog('t');
    expect(JSON.parse(localStorage.getItem(CATALOG_CACHE_KEY)!).models[0]).toMatchObject({ key: 'x1c', vendor_key: 'bl', has_profile: true });
    hub.get.mockRejectedValueOnce(new Error('HTTP 500: x'));
    expect(await loadPrinterCatalog('t')).toEqual(first);
    expect(log.warn).toHaveBeenCalledWith('[printer-catalog] каталог недоступен, пробуем кэш');
    hub.get.mockResolvedValueOnce([1]);
    expect(await loadPrinterCatalog('t')).toBeNull();
    expect(localStorage.getItem(CATALOG_CACHE_KEY)).not.toBeNull();
  });
});

describe('auto model keys', () => {
  it('stores keys and "none", and tells subscribers', () => {
    const listener = vi.fn();
    const stop = subscribeAutoModelKeys(listener);
    writeAutoModelKey('local:a', 'k1');
    writeAutoModelKey('SN1', null);
    expect([readAutoModelKey('local:a'), readAutoModelKey('SN1'), hasAutoModelKey('SN1'), hasAutoModelKey('SN2')]).toEqual(['k1', null, true, false]);
    stop();
    writeAutoModelKey('x', 'y');
    expect(listener).toHaveBeenCalledTimes(2);
    localStorage.setItem('kelvora.autoModelKeys', '{bad');
    expect(readAutoModelKey('local:a')).toBeNull();
  });
});
