// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { FILAMENT_PRICE_EVENT, pressureAdvanceCommand, readFilamentPrice, setFilamentPrice, velocityLimitCommands } from './settingsRules';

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

  it('stores a positive price and removes anything else, telling listeners', () => {
    const heard = vi.fn();
    window.addEventListener(FILAMENT_PRICE_EVENT, heard);
    setFilamentPrice(1500);
    expect(readFilamentPrice()).toBe(1500);
    setFilamentPrice(null);
    expect(readFilamentPrice()).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener(FILAMENT_PRICE_EVENT, heard);
  });
});
