import { describe, expect, it } from 'vitest';
import { SPOOL_CORE_RATIO, spoolLook, spoolWindingRadius } from './spoolLook';

describe('spoolLook', () => {
  it('draws a written-off spool empty and not low', () => {
    expect(spoolLook({ state: 'written_off', remaining_g: 500, net_weight_g: 1000 })).toMatchObject({ fill: 0, isEmpty: true, isLow: false, isWrittenOff: true });
  });
  it('draws a depleted spool empty, whatever weight it still reports', () => {
    expect(spoolLook({ state: 'in_stock', depleted: true, remaining_g: 500, net_weight_g: 1000 })).toMatchObject({ fill: 0, isEmpty: true, isLow: false, isWrittenOff: false });
  });
  it.each([
    [1000, 1],
    [3000, 1.14],
    [100, 0.82],
    [250, 0.835],
    [0, 1],
  ])('a %s g spool has scale %s', (net, scale) => expect(spoolLook({ net_weight_g: net }).scale).toBeCloseTo(scale, 3));
  it('reads fill and colour', () => {
    expect(spoolLook({ remaining_g: 100, net_weight_g: 1000, color_hex: 'ff8800' })).toMatchObject({ fill: 0.1, isLow: true, color: '#ff8800' });
    expect(spoolLook({ remaining_g: Number.NaN, net_weight_g: 1000, color_hex: 'red' })).toMatchObject({ fill: 0, color: null });
  });
  it('winds from the core to the flange', () => {
    expect(spoolWindingRadius(0)).toBeCloseTo(SPOOL_CORE_RATIO);
    expect(spoolWindingRadius(1)).toBe(1);
    expect(spoolWindingRadius(Number.NaN)).toBeCloseTo(SPOOL_CORE_RATIO);
  });
});
