import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogFilament } from '../../../services/production/inventoryApi';
import { logger } from '../../../framework/logger';
import {
  brandsFor,
  chooseBrand,
  chooseCatalogColor,
  chooseMaterial,
  customMaterial,
  EMPTY_CHOICE,
  firstOpenStep,
  isComplete,
  manualRequest,
  materialButtons,
  parseRecentSpools,
  readRecentSpools,
  searchRows,
  validWeight,
} from './pickerChoice';

const entry = (key: string, manufacturer: string, material: string, extra: Partial<CatalogFilament> = {}): CatalogFilament => ({
  key,
  manufacturer,
  name: `${key} line`,
  material,
  ...extra,
});
const catalog = [
  entry('z1', 'Zeta', 'PETG'),
  entry('a1', 'Alpha', 'PETG', { color_hex: '#112233', density: 1.27, weight_g: 1000 }),
  entry('m1', 'Mid', 'PETG'),
  entry('p1', 'Alpha', 'PLA'),
];

describe('manual spool choice', () => {
  it('offers the frequent load materials first and the rest behind More', () => {
    expect(materialButtons()).toEqual({ frequent: ['PLA', 'PETG', 'ABS', 'ASA', 'TPU', 'PA', 'PC', 'PLA-CF'], more: ['Nylon'] });
  });

  it('clears what a changed material or brand no longer fits and completes with all four steps', () => {
    let choice = chooseMaterial({ ...EMPTY_CHOICE, weightG: 750, colorHex: '#ffffff' }, 'PETG');
    expect(choice).toEqual({ ...EMPTY_CHOICE, material: 'PETG', weightG: 750 });
    expect(firstOpenStep(choice)).toBe('brand');
    choice = chooseBrand(choice, { kind: 'maker', name: 'Alpha' });
    choice = chooseCatalogColor(choice, catalog[1]!);
    expect(choice).toMatchObject({ colorHex: '#112233', catalogKey: 'a1', density: 1.27, weightG: 1000 });
    expect(isComplete(choice)).toBe(true);
    expect(chooseBrand(choice, { kind: 'none' })).toMatchObject({ colorHex: null, catalogKey: null, weightG: 1000 });
    expect(isComplete(chooseBrand(choice, { kind: 'none' }))).toBe(false);
    expect(manualRequest(choice)).toEqual({ material: 'PETG', facts: { totalG: 1000, remainingG: 1000, colorHex: '#112233', density: 1.27 } });
    const custom = chooseMaterial(choice, 'PLA', { name: 'Silk PLA', density: 1.3, hotendC: 215 });
    expect(manualRequest({ ...custom, brand: { kind: 'none' }, colorHex: '#ffffff' })).toMatchObject({ material: 'Silk PLA', facts: { density: 1.3, totalG: 1000 } });
  });

  it('lists brands with recent makers first, then alphabetically', () => {
    expect(brandsFor('PETG', catalog, [])).toEqual(['Alpha', 'Mid', 'Zeta']);
    expect(brandsFor('petg', catalog, parseRecentSpools({ recent: [{ material: 'PETG', manufacturer: 'Zeta' }] }))).toEqual(['Zeta', 'Alpha', 'Mid']);
  });

  it('searches rows holding every typed word and caps them at 100', () => {
    expect(searchRows(catalog, 'alpha petg').rows.map((row) => row.key)).toEqual(['a1']);
    expect(searchRows(catalog, '  ')).toEqual({ rows: [], truncated: false });
    const many = Array.from({ length: 101 }, (_, i) => entry(`k${i}`, 'Bulk', 'PLA'));
    expect(searchRows(many, 'bulk')).toMatchObject({ truncated: true, rows: { length: 100 } });
  });

  it.each([
    ['PLA+', '1.24', '210', { name: 'PLA+', density: 1.24, hotendC: 210 }],
    ['', '1.24', '210', null],
    ['X', '2.6', '210', null],
    ['X', '0,5', '320', { name: 'X', density: 0.5, hotendC: 320 }],
    ['X', '1.2', '149', null],
  ])('custom material %s / %s / %s', (name, density, nozzle, expected) => {
    expect(customMaterial(name, density, nozzle)).toEqual(expected);
  });

  it.each([
    ['1', 1],
    ['10000', 10000],
    ['0', null],
    ['10001', null],
    ['2.5', null],
    ['', null],
  ])('weight %s', (typed, expected) => {
    expect(validWeight(typed)).toBe(expected);
  });
});

describe('recent spools', () => {
  afterEach(() => vi.restoreAllMocks());
  const answering = (response: Response | Error) => ({ fetch: vi.fn(async () => (response instanceof Error ? Promise.reject(response) : response)) });

  it('keeps at most four valid entries with trimmed texts and positive numbers', () => {
    const recent = parseRecentSpools({
      recent: [
        { material: '  PETG ', material_source: 'catalog', manufacturer: 'Alpha', total_g: 1000, density_g_cm3: -1, hotend_temp_c: 240 },
        { material: '' },
        'junk',
        { material: 'PLA', material_source: 'stolen' },
        { material: 'ABS' },
        { material: 'ASA' },
        { material: 'TPU' },
      ],
    });
    expect(recent.map((spool) => spool.material)).toEqual(['PETG', 'PLA', 'ABS', 'ASA']);
    expect(recent[0]).toMatchObject({ source: 'catalog', manufacturer: 'Alpha', totalG: 1000, density: null, hotendC: 240 });
    expect(recent[1]!.source).toBe('preset');
    expect(parseRecentSpools({ recent: 'nope' })).toEqual([]);
  });

  it.each([
    ['404', new Response('', { status: 404 }), null],
    ['403', new Response('', { status: 403 }), null],
    ['500', new Response('', { status: 500 }), '[spools] «Недавние»: HTTP 500'],
    ['network', new Error('refused'), '[spools] «Недавние» не прочитались:'],
    ['garbage', new Response('{', { status: 200 }), '[spools] «Недавние»: ответ не разобрался:'],
  ])('%s gives none', async (_, response, warning) => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    expect(await readRecentSpools(answering(response) as never)).toEqual([]);
    if (warning) expect(warn.mock.calls[0]![0]).toBe(warning);
    else expect(warn).not.toHaveBeenCalled();
  });

  it('asks for four', async () => {
    const client = answering(new Response(JSON.stringify({ recent: [{ material: 'PLA' }] }), { status: 200 }));
    expect(await readRecentSpools(client as never)).toHaveLength(1);
    expect(client.fetch).toHaveBeenCalledWith('/quorvane/spools/recent?n=4');
  });
});
