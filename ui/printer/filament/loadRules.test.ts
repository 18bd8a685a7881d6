import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../services/hub/apiClient';
import { logger } from '../../framework/logger';
import { bindQuery, readInventory, returnSpool } from './inventory/spoolBinding';
import type { Spool } from '../../services/production/inventoryApi';
import { clampLoadTemp, defaultLoadTemp, loadMaterialOf, slotAddress } from './loadRules';

afterEach(() => vi.restoreAllMocks());

describe('load temperatures', () => {
  it.each([
    ['max 280 → at most 270', 300, 280, 270],
    ['unknown max → at most 320', 400, null, 320],
    ['120 → 170', 120, 280, 170],
    ['not a number → 170', 'abc', null, 170],
    ['a typed text', '215', null, 215],
  ])('%s', (_, value, max, expected) => {
    expect(clampLoadTemp(value, max)).toBe(expected);
  });

  it.each([
    ['a PETG spool without a catalogue entry', { material: 'PETG' }, 230],
    ['a custom material', { material: 'PETG', customHotendC: 300 }, 290],
    ['a catalogue entry', { material: 'PLA', catalogHotendC: 220 }, 210],
    ['the catalogue median of an unknown material', { material: 'PEEK', catalogTempsOfMaterial: [380, 360, 400, 370] }, 320],
    ['nothing known', { material: 'Wood' }, 200],
  ])('%s', (_, sources, expected) => {
    expect(defaultLoadTemp(sources, null)).toBe(expected);
  });

  it('matches a material by its first word', () => {
    expect(loadMaterialOf('pla-cf matte')?.name).toBe('PLA');
    expect(loadMaterialOf('Nylon 12')?.printTempC).toBe(260);
    expect(loadMaterialOf('PLACF')).toBeNull();
  });

  it('addresses a slot in the inventory', () => {
    expect(slotAddress({ resolved: true, deviceId: 7, kind: 'reelmark', slotId: 'e1_a', spoolNumber: 1 })).toEqual({ device_id: 7, system: 'reelmark', slot_id: '1' });
    expect(slotAddress({ resolved: true, deviceId: 7, kind: 'qidi-box', slotId: 'slot12', spoolNumber: 12 })).toEqual({ device_id: 7, system: 'qidi_box', slot_id: 'slot12' });
    expect(slotAddress({ resolved: true, deviceId: 7, kind: 'qidi-box', slotId: 'slot123', spoolNumber: 1 })).toBeNull();
    expect(slotAddress({ resolved: false, deviceId: 7, kind: 'reelmark', slotId: 'e1_a', spoolNumber: 1 })).toBeNull();
    expect(slotAddress({ resolved: true, deviceId: null, kind: 'reelmark', slotId: 'e1_a', spoolNumber: 1 })).toBeNull();
  });
});

const address = { device_id: 7, system: 'reelmark' as const, slot_id: '1' };
const spool = (code: string, number: number, binding: Spool['binding'] = null): Spool => ({
  code,
  number,
  state: 'in_stock',
  binding,
  manufacturer: 'Acme',
  name: 'Basic',
  material: 'PLA',
  net_weight_g: 1000,
  spool_weight_g: null,
  remaining_g: 500,
  depleted: false,
  location: null,
});

describe('inventory binding', () => {
  it('binds a listed number, lists again and repairs the list when that fails', async () => {
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const post = vi.spyOn(api, 'hubPost').mockResolvedValue({ spool: spool('4F7K9QZ2', 42, address) });
    const get = vi.spyOn(api, 'hubGet').mockRejectedValue(new Error('HTTP 502: Bad Gateway'));
    const known = [spool('ABCDEFGH', 1), spool('4F7K9QZ2', 42)];
    const answer = await bindQuery('t', address, known, '№ 42');
    expect(post).toHaveBeenCalledWith('/api/v1/filament/spools/4F7K9QZ2/bind', address, 't');
    expect(get).toHaveBeenCalledWith('/api/v1/filament/spools', 't');
    expect(answer.outcome).toBe('ok');
    expect(answer.spools.map((item) => [item.code, item.binding])).toEqual([
      ['4F7K9QZ2', address],
      ['ABCDEFGH', null],
    ]);
    expect(logger.warn).toHaveBeenCalledWith('[inventory] катушка привязалась, но контрольное чтение склада не удалось — чиню снимок вручную');
  });

  it.each([
    ['HTTP 403: {"message":"role"}', 'role'],
    ['HTTP 404: {}', 'missing'],
    ['HTTP 500: oops', 'failed'],
  ])('answers a bind failure %s as %s', async (message, outcome) => {
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    vi.spyOn(api, 'hubPost').mockRejectedValue(new Error(message));
    expect((await bindQuery('t', address, [], 'a/s/4f7k-9qz2')).outcome).toBe(outcome);
  });

  it('percent-encodes a typed code and answers missing for an unknown number', async () => {
    const post = vi.spyOn(api, 'hubPost').mockResolvedValue({ spool: spool('x/y?', 1) });
    vi.spyOn(api, 'hubGet').mockResolvedValue({ spools: [] });
    expect((await bindQuery('t', address, [spool('ABCDEFGH', 1)], '77')).outcome).toBe('missing');
    await bindQuery('t', address, [], 'x/y?');
    expect(post).toHaveBeenCalledWith('/api/v1/filament/spools/x%2Fy%3F/bind', address, 't');
  });

  it('returns a spool with or without a weight', async () => {
    const post = vi.spyOn(api, 'hubPost').mockResolvedValue({ spool: spool('ABCDEFGH', 1) });
    vi.spyOn(api, 'hubGet').mockResolvedValue({ spools: [spool('ABCDEFGH', 1)] });
    expect((await returnSpool('t', 'ABCDEFGH', 312, [])).outcome).toBe('ok');
    expect(post).toHaveBeenCalledWith('/api/v1/filament/spools/ABCDEFGH/unbind', { grams_left: 312 }, 't');
    await returnSpool('t', 'ABCDEFGH', null, []);
    expect(post).toHaveBeenLastCalledWith('/api/v1/filament/spools/ABCDEFGH/unbind', {}, 't');
    expect((await returnSpool('t', null, null, [])).outcome).toBe('ok');
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    post.mockRejectedValue(new Error('HTTP 403: no'));
    expect((await returnSpool('t', 'ABCDEFGH', null, [])).outcome).toBe('role');
  });

  it.each([
    ['HTTP 404: Not Found', { kind: 'unavailable', reason: 'not_deployed' }],
    ['HTTP 503: Unavailable', { kind: 'unavailable', reason: 'not_deployed' }],
    ['HTTP 403: Forbidden', { kind: 'unavailable', reason: 'forbidden' }],
    ['Failed to fetch', { kind: 'unavailable', reason: 'unreachable' }],
  ])('reads an inventory failure %s', async (message, status) => {
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    vi.spyOn(api, 'hubGet').mockRejectedValue(new Error(message));
    expect((await readInventory('t')).status).toEqual(status);
  });
});
