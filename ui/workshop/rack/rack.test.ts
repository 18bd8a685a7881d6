import { describe, expect, it } from 'vitest';
import type { Spool } from '../../services/production/inventoryApi';
import { Unavailable } from '../../services/hub/errors';
import { rackHalfWidth, rackPose, rackSize, spoolSpots, spoolsPerLevel, spoolTurn, unitCentre, unitCount } from './rackLayout';
import { foldRackStock, rackStockOf } from './rackStock';
import { rackAct, rackPlace } from './rackNavigation';
import { layoutPrinters } from '../layout';

const deg = (r: number) => (r * 180) / Math.PI;
const width = (turn: number) => 0.42864 * Math.cos(turn) + 0.139308 * Math.sin(turn) + 0.035;

describe('rack layout', () => {
  it.each([
    [0, 4],
    [12, 4],
    [21, 5],
    [40, 8],
    [55, 11],
    [80, 11],
  ])('a unit of %d spools holds %d per level', (count, perLevel) => expect(spoolsPerLevel(count)).toBe(perLevel));

  it('turns spools 28° while they fit, else the least turn that fits', () => {
    expect(deg(spoolTurn(4))).toBeCloseTo(28, 9);
    for (const perLevel of [5, 6, 8, 11]) {
      const turn = spoolTurn(perLevel);
      expect(deg(turn)).toBeGreaterThan(28);
      expect(deg(turn)).toBeLessThan(90);
      expect(perLevel * width(turn)).toBeLessThanOrEqual(1.94);
      expect(perLevel * width(turn - 1e-6)).toBeGreaterThan(1.94);
    }
    expect(deg(spoolTurn(12))).toBe(90);
  });

  it.each([
    // count, index, unit, level, column
    [12, 0, 0, 4, 0],
    [12, 3, 0, 4, 3],
    [12, 4, 0, 3, 0],
    [12, 11, 0, 2, 3],
    [60, 10, 0, 4, 10],
    [60, 11, 0, 3, 0],
    [60, 55, 1, 4, 0],
    [60, 59, 1, 3, 0],
  ])('of %d spools, spool %d stands in unit %d, level %d, column %d', (count, index, unit, level, column) => {
    const spot = spoolSpots(count)[index]!;
    expect([spot.unit, spot.level, spot.column]).toEqual([unit, level, column]);
    expect(spot.y).toBeCloseTo(0.12 + level * 0.5 + 0.025, 9);
  });

  it('places columns across the inner width, the units left and back, centred', () => {
    const one = spoolSpots(20);
    expect(one[0]!.x).toBeCloseTo(-0.97 + 1.94 / 8, 9);
    expect(one[3]!.x).toBeCloseTo(0.97 - 1.94 / 8, 9);
    expect(one[0]!.z).toBeCloseTo(-0.01, 9);
    const two = spoolSpots(60);
    expect(unitCentre(0, 2).x - unitCentre(1, 2).x).toBeCloseTo(1.4544, 9);
    expect(unitCentre(0, 3)).toEqual({ x: 1.4544, z: 1.3 });
    expect(two[0]!.z).toBeCloseTo(0.65 - 0.01, 9);
    expect(two[55]!.z).toBeCloseTo(-0.65 - 0.01, 9);
    expect(spoolSpots(500)).toHaveLength(165);
    expect([unitCount(0), unitCount(55), unitCount(56), unitCount(400)]).toEqual([0, 1, 2, 3]);
    expect(rackSize(120)).toEqual({ units: 3, width: 2.02 + 2 * 1.4544, depth: 0.5 + 2 * 1.3, height: 2.645 });
  });

  it('frames the rack from a little left and above, far enough for the aspect', () => {
    const size = rackSize(30);
    const spot = { x: -8, z: 3, yaw: 0.3 };
    const pose = rackPose(spot, size, 16 / 9);
    expect(pose.target).toEqual({ x: -8, y: 0.6 * 2.645, z: 3 });
    const d = Math.hypot(pose.position.x - pose.target.x, pose.position.y - pose.target.y, pose.position.z - pose.target.z);
    expect(d).toBeCloseTo((2.645 * 1.36) / (2 * Math.tan(Math.PI / 12)) + 0.25, 6);
    expect(Math.atan2(pose.position.x - spot.x, pose.position.z - spot.z)).toBeCloseTo(0.3 - (12 * Math.PI) / 180, 6);
    const narrow = rackPose(spot, size, 0.5);
    expect(narrow.position.z - narrow.target.z).toBeGreaterThan(pose.position.z - pose.target.z);
    expect(rackHalfWidth(size, 0)).toBeCloseTo(1.01, 9);
  });
});

const spool = (code: string, over: Partial<Spool> = {}): Spool => ({
  code,
  number: 1,
  manufacturer: 'Maker',
  name: 'Basic',
  material: 'PLA',
  color_hex: '#FF0000',
  net_weight_g: 1000,
  spool_weight_g: 200,
  remaining_g: 500,
  depleted: false,
  state: 'in_stock',
  binding: null,
  location: null,
  ...over,
});

describe('rack stock', () => {
  it('keeps in-stock spools in inventory order, at most 165, with totals', () => {
    const spools = [
      spool('B', { material: 'PETG', number: 2, remaining_g: -5 }),
      spool('A', { number: 3 }),
      spool('C', { state: 'loaded' }),
      spool('D', { depleted: true }),
      spool('E', { state: 'written_off' }),
      spool('F', { number: null, name: '', remaining_g: 250 }),
    ];
    const stock = rackStockOf(spools)!;
    expect(stock.spools.map((s) => s.code)).toEqual(['B', 'F', 'A']);
    expect(stock.spools[1]).toMatchObject({ title: 'Maker', number: null, remainingG: 250, material: 'PLA' });
    expect(stock.spools[2]!.title).toBe('Maker Basic');
    expect(stock.spools[2]!.look).toMatchObject({ fill: 0.5, color: '#FF0000', isLow: false });
    expect(stock.total).toBe(3);
    expect(stock.totalGrams).toBe(750);
    expect(rackStockOf([spool('C', { state: 'loaded' })])).toBeNull();
    const many = rackStockOf(Array.from({ length: 170 }, (_, i) => spool(`S${i}`, { number: i + 1 })))!;
    expect(many.spools).toHaveLength(165);
    expect(many.total).toBe(170);
  });

  it('reads hostile records without failing: no code, missing texts, odd numbers and colours', () => {
    const odd = [
      null,
      { state: 'in_stock' },
      spool('', {}),
      spool('X', {
        material: null,
        manufacturer: 42,
        name: undefined,
        remaining_g: Number.NaN,
        net_weight_g: -5,
        color_hex: 'url(javascript:1)',
        number: 1.5,
      } as unknown as Partial<Spool>),
      spool('Y', { remaining_g: 1e308, color_hex: '#ABCDEF' }),
    ] as unknown as Spool[];
    const stock = rackStockOf(odd)!;
    expect(stock.spools.map((s) => s.code)).toEqual(['X', 'Y']);
    expect(stock.spools[0]).toMatchObject({ title: '', material: '', number: null, remainingG: 0 });
    expect(stock.spools[0]!.look).toMatchObject({ fill: 0, color: null, scale: 1 });
    expect(stock.spools[1]!.look.fill).toBe(1);
    expect(Number.isFinite(stock.totalGrams)).toBe(true);
  });

  it.each([
    ['an equal answer keeps the object', { kind: 'answer', spools: [spool('A')] }, 'same'],
    ['a changed amount gives a new stock', { kind: 'answer', spools: [spool('A', { remaining_g: 499 })] }, 'new'],
    ['a changed colour gives a new stock', { kind: 'answer', spools: [spool('A', { color_hex: '#00FF00' })] }, 'new'],
    ['unavailable keeps the stock', { kind: 'answer', spools: Unavailable }, 'same'],
    ['a failed read keeps the stock', { kind: 'failed', error: new Error('HTTP 500: boom') }, 'same'],
    ['a forbidden read clears it', { kind: 'failed', error: new Error('HTTP 403: forbidden') }, 'none'],
    ['an empty inventory clears it', { kind: 'answer', spools: [] }, 'none'],
  ] as const)('%s', (_name, read, expected) => {
    const current = rackStockOf([spool('A')]);
    const next = foldRackStock(current, read as Parameters<typeof foldRackStock>[1]);
    if (expected === 'same') expect(next).toBe(current);
    else if (expected === 'none') expect(next).toBeNull();
    else expect(next).not.toBe(current);
  });
});

describe('rack navigation', () => {
  it.each([
    // stop, action, rack, printers, answer
    [-2, 'zoomOut', true, 3, 0],
    [-2, 'next', true, 3, 1],
    [-2, 'next', true, 0, null],
    [-2, 'prev', true, 3, null],
    [-2, 'zoomIn', true, 3, null],
    [0, 'prev', true, 3, -2],
    [0, 'prev', false, 3, undefined],
    [0, 'next', true, 3, undefined],
    [2, 'prev', true, 3, undefined],
  ] as const)('from stop %d, "%s" (rack %s, %d printers) → %s', (stop, action, hasRack, printers, answer) => expect(rackAct(stop, action, hasRack, printers)).toBe(answer));

  it('stands the rack left of the first row and widens the overview to it', () => {
    const stock = rackStockOf([spool('A')])!;
    const place = rackPlace(stock, layoutPrinters(3));
    expect(place.spot.x).toBeCloseTo(-3.2 - 0.75 - 1.5 - 1.01, 9);
    expect(place.extent).toEqual({ x: place.spot.x, halfWidth: rackHalfWidth(place.size, place.spot.yaw) });
    expect(rackPlace(stock, []).spot).toEqual({ x: 0, z: 0, yaw: 0 });
  });
});
