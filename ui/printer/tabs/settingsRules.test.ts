import { describe, expect, it } from 'vitest';
import { pressureAdvanceCommand, velocityLimitCommands } from './settingsRules';

describe('settings tab rules', () => {
  it.each([
    ['0,05', '', 'extruder1', 'SET_PRESSURE_ADVANCE ADVANCE=0.05 EXTRUDER=extruder1'],
    ['0.04', '0.02', null, 'SET_PRESSURE_ADVANCE ADVANCE=0.04 SMOOTH_TIME=0.02'],
    ['-1', '0.02', 'extruder', null],
    ['', '', 'extruder', null],
  ])('advance %s smooth %s on %s', (advance, smooth, extruder, command) => expect(pressureAdvanceCommand(advance, smooth, extruder)).toBe(command));

  it('sends each valid limit on its own', () => {
    expect(velocityLimitCommands('0', '5000')).toEqual(['SET_VELOCITY_LIMIT ACCEL=5000']);
    expect(velocityLimitCommands('300', '')).toEqual(['SET_VELOCITY_LIMIT VELOCITY=300']);
  });
});
