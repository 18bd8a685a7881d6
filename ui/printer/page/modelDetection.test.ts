import { afterEach, describe, expect, it, vi } from 'vitest';
import { normaliseCatalog } from '../../services/printers/catalog';
import { matchCatalogModel, type DetectionCatalog } from './modelDetection';
import { fetchPrinterProfile } from './printerProfile';

const hub = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('../../services/hub/apiClient', () => ({ hubGet: hub.get }));

const catalog: DetectionCatalog = {
  vendors: [
    { key: 'voron', name: 'Voron Design' },
    { key: 'qidi', name: 'QIDI Tech' },
  ],
  models: [
    { key: 'voron-24', vendorKey: 'voron', name: 'Voron 2.4', aliases: ['v2.4'] },
    { key: 'voron-trident', vendorKey: 'voron', name: 'Voron Trident 300', aliases: [] },
    { key: 'voron-trident-350', vendorKey: 'voron', name: 'Voron Trident 350', aliases: [] },
    { key: 'qidi-plus4', vendorKey: 'qidi', name: 'Plus 4', aliases: ['Plus-4'] },
    { key: 'qidi-q4', vendorKey: 'qidi', name: 'Q 4', aliases: [] },
    { key: 'qidi-x4', vendorKey: 'qidi', name: 'X 4', aliases: [] },
  ],
};

describe('model detection', () => {
  it.each([
    ['key of one model', 'Voron-24', null, 'voron-24'],
    ['alias of one model', 'plus_4', 'anything', 'qidi-plus4'],
    ['numbers and words of one model', 'trident-350', 'Voron', 'voron-trident-350'],
    ['vendor name as machine name', 'voron-trident-300', 'Voron Design', 'voron-trident'],
    ['numbers of two models', 'qidi-4', 'QIDI', null],
    ['no digits and no key', 'mainsail', 'Voron', null],
    ['unknown vendor', 'trident-350', 'Prusa', null],
    ['empty host name', '', 'Voron', null],
  ])('%s', (_name, hostname, machineName, key) => expect(matchCatalogModel({ hostname, machineName }, catalog)).toBe(key));

  it('matches by vendor in the hub answer, which names the vendor `vendor_key`', () => {
    const answer = {
      version: 1,
      vendors: [{ key: 'voron', name: 'Voron Design' }],
      models: [{ key: 'voron-trident', vendor_key: 'voron', name: 'Voron Trident 300', aliases: [] }],
    };
    expect(matchCatalogModel({ hostname: 'voron-trident-300', machineName: 'Voron Design' }, normaliseCatalog(answer)!)).toBe('voron-trident');
  });
});

describe('printer profile', () => {
  afterEach(() => vi.restoreAllMocks());

  it('asks nothing without a model and answers null on a failure', async () => {
    hub.get.mockRejectedValue(new Error('HTTP 404: Not Found'));
    expect(await fetchPrinterProfile('token', null)).toBeNull();
    expect(hub.get).not.toHaveBeenCalled();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await fetchPrinterProfile('token', 'voron 24')).toBeNull();
    expect(hub.get).toHaveBeenCalledWith('/api/printer-profile?model=voron%2024', 'token');
    expect(warn.mock.calls.flat().join(' ')).toContain('[printer-profile] no profile for "voron 24"');
  });

  it('reads the answer fields with their fallbacks', async () => {
    hub.get.mockResolvedValue({ z_moving_part: 'bed', filament_systems: [{}] });
    expect(await fetchPrinterProfile('token', 'x4')).toEqual({ model: 'x4', zMovingPart: 'bed', filamentSystems: [{}] });
  });
});
