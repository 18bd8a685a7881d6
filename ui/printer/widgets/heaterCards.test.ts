import { describe, expect, it } from 'vitest';
import { heaterOf } from '../hooks/useHeaters';
import { splitTemperature } from '../../services/production/plastics';
import { heaterGridColumns, pidTarget } from './heaterCards';

describe('heater cards', () => {
  it.each([
    [5, 500, 3],
    [4, 500, 2],
    [1, 500, 1],
    [6, 1000, 6],
    [3, 100, 1],
  ])('%d heaters at %d px use %d columns', (count, width, columns) => expect(heaterGridColumns(count, width)).toBe(columns));

  it('picks PID targets and splits readings', () => {
    expect(pidTarget('heater_bed', 0)).toBe(60);
    expect(pidTarget('extruder', undefined)).toBe(200);
    expect(pidTarget('extruder1', 244.6)).toBe(245);
    expect(splitTemperature(209.96)).toEqual({ whole: '210', tenths: '0' });
    expect(splitTemperature(Number.NaN)).toEqual({ whole: '—', tenths: null });
  });

  it('marks heating and at-target readings', () => {
    expect(heaterOf({ temperature: 58.5, target: 60, power: 0.4 })).toMatchObject({ isHeating: true, atTarget: true });
    expect(heaterOf({ temperature: 21, target: 0, power: 0 })).toMatchObject({ isHeating: false, atTarget: false });
    expect(heaterOf(null)).toBeNull();
  });
});
