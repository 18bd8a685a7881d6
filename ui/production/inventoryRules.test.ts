import { describe, expect, it } from 'vitest';
import type { Spool } from '../services/production/inventoryApi';
import {
  batchProblems,
  checkBatch,
  emptyBatchDraft,
  filterSpools,
  formatMass,
  gramsFromReading,
  groupByMaterial,
  listState,
  lowStock,
  parseServerTime,
  type BatchDraft,
} from '../services/production/inventoryRules';
import { findSpool, normaliseSpoolCode, parseSpoolQuery } from '../services/production/spoolNumber';
import { checkThresholds } from './thresholds';
import { costWithoutWeight } from '../services/production/filamentCost';
import { balancedColumns } from '../services/production/plastics';
import { applyCatalogEntry, bestDensity, densityGroups, formatDensity, hubPrinters, searchCatalog } from '../services/production/catalog';
import type { PrinterRecord } from '../services/printers/printerRecord';
import type { CatalogFilament } from '../services/production/inventoryApi';

const spool = (over: Partial<Spool>): Spool => ({
  code: '4F7K9QZ2',
  manufacturer: 'Acme',
  name: 'Basic',
  material: 'PLA',
  net_weight_g: 1000,
  spool_weight_g: 250,
  remaining_g: 800,
  depleted: false,
  state: 'in_stock',
  binding: null,
  location: null,
  ...over,
});

describe('spool queries and codes', () => {
  it.each([
    ['№ 0042', { kind: 'number', number: 42 }],
    ['#0', { kind: 'code', code: '#0' }],
    ['12345678', { kind: 'code', code: '12345678' }],
    ['  7 ', { kind: 'number', number: 7 }],
    ['   ', null],
  ])('%s parses as %j', (text, parsed) => {
    expect(parseSpoolQuery(text)).toEqual(parsed);
  });

  it.each([
    ['https://hub.example/s/4f7k-9qz2?x=1', '4F7K9QZ2'],
    ['4F7K 9QZ', null],
    ['ILOo-9QZ2', '1100' + '9QZ2'],
    ['/4f7k–9qz2/#frag', '4F7K9QZ2'],
    ['4F7K9QZU', null],
  ])('%s normalises to %s', (text, code) => {
    expect(normaliseSpoolCode(text)).toBe(code);
  });

  it('never finds a written-off spool, by number or by exact code', () => {
    const gone = spool({ code: 'AAAA0000', number: 42, state: 'written_off' });
    const live = spool({ code: 'BBBB0000', number: 42 });
    expect(findSpool([gone], 'AAAA0000')).toBeNull();
    expect(findSpool([gone, live], '№ 0042')).toBe(live);
    expect(findSpool([gone, live], '#0')).toBeNull();
    expect(findSpool([live], 'bbbb-oooo')).toBe(live);
  });
});

describe('batch checks', () => {
  const good: BatchDraft = { ...emptyBatchDraft('2025-03-01', 'eur'), manufacturer: 'Acme', name: 'Basic', material: 'PLA', density: '1,24', unitPrice: '12,5' };

  it.each<[Partial<BatchDraft>, string | null]>([
    [{}, null],
    [{ unitPrice: '' }, 'unitPrice'],
    [{ unitPrice: '12.345' }, 'unitPrice'],
    [{ quantity: '0' }, 'quantity'],
    [{ quantity: '201' }, 'quantity'],
    [{ quantity: '200' }, null],
    [{ quantity: '007' }, null],
    [{ netWeightG: '0' }, 'netWeightG'],
    [{ spoolWeightG: '0' }, null],
    [{ density: '1e3' }, 'density'],
    [{ density: '.5' }, 'density'],
    [{ diameter: '-1' }, 'diameter'],
    [{ colorHex: '#12345G' }, 'colorHex'],
    [{ currency: 'EU' }, 'currency'],
    [{ receivedAt: '2025-02-30' }, 'receivedAt'],
  ])('%j → first problem %s', (change, problem) => {
    expect(batchProblems({ ...good, ...change })[0] ?? null).toBe(problem);
  });

  it('serialises a good batch: decimals with a point, trimmed, blanks null', () => {
    const result = checkBatch({ ...good, quantity: '007', colorHex: 'ff00aa', supplier: '  ', location: ' Shelf 2 ', catalogKey: 'x'.repeat(129) });
    expect(result).toEqual({
      ok: true,
      batch: expect.objectContaining({
        currency: 'EUR',
        unit_price: '12.5',
        quantity: 7,
        density: 1.24,
        color_hex: '#FF00AA',
        supplier: null,
        location: 'Shelf 2',
        catalog_key: null,
        spool_weight_g: null,
      }),
    });
  });

  it('names the limit of a text that is too long', () => {
    expect(checkBatch({ ...good, manufacturer: 'x'.repeat(129) })).toEqual({ ok: false, field: 'manufacturer', maxLength: 128 });
    expect(checkBatch({ ...good, manufacturer: '' })).toEqual({ ok: false, field: 'manufacturer' });
  });
});

describe('inventory list', () => {
  const spools = [
    spool({ code: 'C0000000', material: 'PETG', number: 2 }),
    spool({ code: 'B0000000', number: 10, state: 'loaded' }),
    spool({ code: 'A0000000' }),
    spool({ code: 'D0000000', number: 1, state: 'written_off', remaining_g: 500 }),
    spool({ code: 'E0000000', number: 3, depleted: true, remaining_g: -20 }),
  ];

  it('filters by state and sorts numbered spools first', () => {
    const codes = (state: Parameters<typeof filterSpools>[1]['state']) => filterSpools(spools, { state, material: '', location: '', query: '' }).map((s) => s.code);
    expect(codes('active')).toEqual(['C0000000', 'E0000000', 'B0000000', 'A0000000']);
    expect(codes('in_stock')).toEqual(['C0000000', 'A0000000']);
    expect(codes('depleted')).toEqual(['E0000000']);
    expect(codes('written_off')).toEqual(['D0000000']);
    // The number, the code, and the code as the label prints it.
    for (const query of ['№ 10 b000', 'b0000000', 'B000-0000'])
      expect(
        filterSpools(spools, { state: 'all', material: '', location: '', query }).map((s) => s.code),
        query,
      ).toEqual(['B0000000']);
  });

  it('groups by material with grams left of live spools only', () => {
    expect(groupByMaterial(filterSpools(spools, { state: 'all', material: '', location: '', query: '' })).map((g) => [g.material, g.gramsLeft])).toEqual([
      ['PETG', 800],
      ['PLA', 1600],
    ]);
  });

  it('low stock counts loaded spools, not written-off ones, and shows materials without spools', () => {
    expect(
      lowStock(spools, [
        { material: 'PLA', min_grams: 1700 },
        { material: 'ABS', min_grams: 1 },
        { material: 'PETG', min_grams: 800 },
      ]),
    ).toEqual([
      { material: 'ABS', remainingG: 0, minG: 1 },
      { material: 'PLA', remainingG: 1600, minG: 1700 },
    ]);
  });

  it('knows an empty and a filtered list', () => {
    expect(listState([], [])).toBe('empty');
    expect(listState(spools, [])).toBe('filtered');
  });
});

describe('masses and weighing', () => {
  it('shows 999.6 g in grams rounded to 1,000 and 1,000 g as 1 kg', () => {
    expect(formatMass(999.6, 'en')).toEqual({ unit: 'g', value: '1,000' });
    expect(formatMass(1000, 'en')).toEqual({ unit: 'kg', value: '1' });
    expect(formatMass(1234.567, 'ru')).toEqual({ unit: 'kg', value: '1,23' });
    expect(formatMass(Number.NaN, 'en')).toEqual({ unit: 'g', value: '0' });
  });

  it.each([
    ['1250', 250, 1000],
    ['100', 250, 0],
    ['10251', 250, null],
    ['10000', null, 10000],
    ['12,5', null, 12.5],
    ['heavy', null, null],
  ])('reading %s with spool %s gives %s', (text, spoolWeight, grams) => {
    expect(gramsFromReading(text, spoolWeight)).toBe(grams);
  });

  it('reads a server time without a zone as UTC', () => {
    expect(parseServerTime('2025-03-01T10:00:00')?.toISOString()).toBe('2025-03-01T10:00:00.000Z');
    expect(parseServerTime('2025-03-01T10:00:00+0200')?.toISOString()).toBe('2025-03-01T08:00:00.000Z');
    expect(parseServerTime('soon')).toBeNull();
  });
});

describe('thresholds', () => {
  it.each([
    [[{ material: 'PLA', minKg: '0.0005' }], { ok: true, thresholds: [{ material: 'PLA', min_grams: 1 }] }],
    [[{ material: 'PLA', minKg: '1000' }], { ok: true, thresholds: [{ material: 'PLA', min_grams: 1_000_000 }] }],
    [[{ material: 'PLA', minKg: '12,5' }], { ok: true, thresholds: [{ material: 'PLA', min_grams: 12_500 }] }],
    [[{ material: 'PLA', minKg: '1000.001' }], { ok: false, row: 1, problem: 'threshold' }],
    [[{ material: ' ', minKg: '1' }], { ok: false, row: 1, problem: 'material' }],
    [
      [
        { material: 'PLA', minKg: '1' },
        { material: 'PLA ', minKg: '2' },
      ],
      { ok: false, row: 2, problem: 'duplicate' },
    ],
    [
      [
        { material: 'PLA', minKg: '1' },
        { material: 'pla', minKg: '2' },
      ],
      {
        ok: true,
        thresholds: [
          { material: 'PLA', min_grams: 1000 },
          { material: 'pla', min_grams: 2000 },
        ],
      },
    ],
  ])('%j', (rows, result) => {
    expect(checkThresholds(rows)).toEqual(result);
  });
});

describe('small rules', () => {
  it.each([
    [3, 3, true],
    [3, 2, false],
    [0, 0, false],
  ])('costWithoutWeight(%s, %s) is %s', (attempts, unmeasured, result) => {
    expect(costWithoutWeight(attempts, unmeasured)).toBe(result);
  });

  it.each([
    [5, 4, 3],
    [7, 4, 4],
    [1, 4, 1],
    [6, 4, 3],
  ])('balancedColumns(%s, %s) is %s', (count, max, columns) => {
    expect(balancedColumns(count, max)).toBe(columns);
  });
});

describe('catalogue and density', () => {
  const entry = (over: Partial<CatalogFilament>): CatalogFilament => ({ key: 'k', manufacturer: 'Acme', name: 'Basic', material: 'PETG', density: 1.27, ...over });
  const catalog = [
    entry({ key: 'a', manufacturer: 'Acme', density: 1.27 }),
    entry({ key: 'b', manufacturer: 'bolt', density: 1.27 }),
    entry({ key: 'c', manufacturer: 'Cobalt', density: 1.23 }),
    entry({ key: 'd', manufacturer: 'Delta', material: 'pla', density: 1.24, color_hex: '#FF0000', diameter: 1.75 }),
    entry({ key: 'e', manufacturer: 'Echo', material: 'PA-12', density: 0 }),
  ];

  it('suggests the most stated density, then a lone maker, then the reference table', () => {
    expect(bestDensity(catalog, 'petg')).toEqual({ kind: 'typical', density: 1.27, count: 2, total: 3, material: 'petg' });
    expect(bestDensity(catalog, ' P L A ')).toEqual({ kind: 'maker', density: 1.24, manufacturer: 'Delta', count: 1, total: 1, material: 'P L A' });
    expect(bestDensity(catalog, 'pa_12')).toEqual({ kind: 'reference', density: 1.01, material: 'pa_12' });
    expect(bestDensity(catalog, 'ABS')).toBeNull();
    expect(densityGroups(catalog, 'PETG').groups).toEqual([
      { density: 1.27, makers: ['Acme', 'bolt'] },
      { density: 1.23, makers: ['Cobalt'] },
    ]);
    expect([formatDensity(1.2), formatDensity(1.245)]).toEqual(['1.20', '1.245']);
  });

  it('searches by every word and fills a draft keeping what the entry lacks', () => {
    expect(searchCatalog(catalog, 'delta PLA').map((e) => e.key)).toEqual(['d']);
    expect(searchCatalog(catalog, '  ')).toEqual([]);
    const draft = applyCatalogEntry({ ...emptyBatchDraft('2025-03-01', ''), netWeightG: '750', spoolWeightG: '200' }, catalog[3]);
    expect(draft).toMatchObject({ catalogKey: 'd', colorHex: '#FF0000', density: '1.24', diameter: '1.75', netWeightG: '750', spoolWeightG: '' });
  });
});

describe('printers a spool can be in', () => {
  it('lists the printers the hub knows, named by printer name, name, serial, else # and the id', () => {
    const printers = [
      { source: 'cloud', id: 7, printer_name: 'Alpha', printer_serial: 'S7' },
      { source: 'cloud', id: 8, printer_name: '', printer_serial: 'S8' },
      { source: 'cloud', id: 9 },
      { source: 'local', id: 'local:1', name: 'Bench', host: '10.0.0.5', hubDeviceId: 12 },
      { source: 'local', id: 'local:2', name: 'Unlinked', host: '10.0.0.6' },
      { source: 'cloud', id: -3, printer_name: 'Broken id' },
    ] as unknown as PrinterRecord[];
    expect(hubPrinters(printers)).toEqual([
      { id: 7, name: 'Alpha' },
      { id: 8, name: 'S8' },
      { id: 9, name: '#9' },
      { id: 12, name: 'Bench' },
    ]);
  });
});
