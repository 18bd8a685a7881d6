import { describe, expect, it } from 'vitest';
import { genericHeaterOf } from '../../services/printers/moonraker/klipperObjects';
import { fanSpeedGcode, macroCommand, setLedGcode, setPinGcode, zJogDirection } from './gcodeBuilder';
import { heaterLimits, heaterMaxTemp, resolveTemperatureCommit, sanitiseTemperatureInput, temperatureAction } from '../../services/printers/heaterLimits';

describe('G-code builders', () => {
  it.each([
    [{ name: 'fan', kind: 'part' as const }, 0.5, 'M106 S128'],
    [{ name: 'fan', kind: 'part' as const }, -1, 'M107'],
    [{ name: 'fan_generic exhaust', kind: 'generic' as const }, 1.4, 'SET_FAN_SPEED FAN=exhaust SPEED=1'],
    [{ name: 'fan_generic aux', kind: 'generic' as const }, 0.12345, 'SET_FAN_SPEED FAN=aux SPEED=0.12345'],
  ])('fan %j at %d', (fan, fraction, gcode) => expect(fanSpeedGcode(fan, fraction)).toBe(gcode));

  it('writes three decimals at most', () => {
    expect(setPinGcode('door', 0.12345)).toBe('SET_PIN PIN=door VALUE=0.123');
    expect(setPinGcode('door', 0.5)).toBe('SET_PIN PIN=door VALUE=0.5');
    expect(setLedGcode('strip', { r: 1.2, g: 0.25, b: 0 })).toBe('SET_LED LED=strip RED=1 GREEN=0.25 BLUE=0 WHITE=0 SYNC=1 TRANSMIT=1');
  });

  it('builds macros and Z jogs', () => {
    expect(macroCommand('purge', { temp: 210 })).toBe('PURGE TEMP=210');
    expect(macroCommand('park')).toBe('PARK');
    expect(zJogDirection(1, 'bed')).toEqual({ up: -1, down: 1 });
    expect(zJogDirection(1, 'toolhead')).toEqual({ up: 1, down: -1 });
  });
});

describe('heater limits and the editor', () => {
  const settings = { extruder: { max_temp: 600 }, heater_bed: { max_temp: '120' }, 'heater_generic chamber': { max_temp: 70 } };
  const limits = heaterLimits(settings, [genericHeaterOf('heater_generic Chamber', {})]);

  it('enforces the hard limits and shows configured chamber maxima', () => {
    expect(limits.extruder).toEqual({ max: 500, enforced: true });
    expect(limits.bed).toEqual({ max: 200, enforced: true });
    expect(limits.heaterChamber).toEqual({ max: 70, enforced: false });
    expect(limits.dryingChamber1).toBeNull();
    expect(heaterMaxTemp({ x: { max_temp: 'abc' } }, 'X')).toBeNull();
  });

  it.each([
    ['2x45', '245'],
    ['2500', '250'],
    ['', ''],
  ])('sanitises %s', (text, kept) => expect(sanitiseTemperatureInput(text)).toBe(kept));

  it.each([
    ['', 'extruder', 'cool', 0],
    ['520', 'extruder', 'aboveMax', null],
    ['210', 'extruder', 'set', 210],
    ['90', 'heaterChamber', 'aboveMax', 90],
  ] as const)('%s on %s', (text, heater, action, committed) => {
    expect(temperatureAction(text, limits[heater])).toBe(action);
    expect(resolveTemperatureCommit(text, limits[heater])).toBe(committed);
  });
});
