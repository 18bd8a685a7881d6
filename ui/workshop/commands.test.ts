// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../services/i18n';
import { dockTexts } from './dock/texts';
import { ArmedPress, coalesceKey, commandGcode, commandLabel, mustBeIdle, type DockCommand } from './commands';

initI18n([dockTexts]);
await i18n.changeLanguage('en');

describe('dock commands', () => {
  it.each<[DockCommand, string, boolean]>([
    [{ kind: 'heater', heater: 'extruder', target: 214.6 }, 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=215', false],
    [{ kind: 'heater', heater: 'heater_bed', target: 100, mustBeFree: true }, 'SET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=100', true],
    [
      {
        kind: 'heaters',
        targets: [
          { heater: 'extruder', target: 210 },
          { heater: 'heater_bed', target: 60 },
        ],
      },
      'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=210\nSET_HEATER_TEMPERATURE HEATER=heater_bed TARGET=60',
      true,
    ],
    [{ kind: 'cooldown' }, 'TURN_OFF_HEATERS', true],
    [{ kind: 'speed', percent: 125.4 }, 'M220 S125', false],
    [{ kind: 'flow', percent: 95 }, 'M221 S95', false],
    [{ kind: 'fan', percent: 0 }, 'M107', false],
    [{ kind: 'fan', percent: 50 }, 'M106 S128', false],
    [{ kind: 'z', deltaMm: -0.05 }, 'SET_GCODE_OFFSET Z_ADJUST=-0.05 MOVE=1', false],
    [{ kind: 'z', deltaMm: 0.01 + 0.02 }, 'SET_GCODE_OFFSET Z_ADJUST=0.03 MOVE=1', false],
    [{ kind: 'light', light: { kind: 'pin', name: 'caselight' }, isOn: true }, 'SET_PIN PIN=caselight VALUE=1', false],
    [{ kind: 'light', light: { kind: 'led', name: 'chamber_led' }, isOn: false }, 'SET_LED LED=chamber_led RED=0 GREEN=0 BLUE=0 WHITE=0 SYNC=1 TRANSMIT=1', false],
    [{ kind: 'home' }, 'G28', true],
    [{ kind: 'level', macro: 'Z_TILT_ADJUST' }, 'Z_TILT_ADJUST', true],
  ])('%j → %s', (command, gcode, idleOnly) => {
    expect(commandGcode(command)).toBe(gcode);
    expect(mustBeIdle(command)).toBe(idleOnly);
  });

  it('folds heaters per heater and sliders per kind, never one-shot commands', () => {
    expect(coalesceKey({ kind: 'heater', heater: 'extruder', target: 1 })).toBe('heater:extruder');
    expect(coalesceKey({ kind: 'fan', percent: 5 })).toBe('fan');
    expect(coalesceKey({ kind: 'z', deltaMm: 0.05 })).toBeNull();
    expect(coalesceKey({ kind: 'home' })).toBeNull();
  });
});

describe('two-press confirmation', () => {
  it.each<[string, [string, boolean, number, string][], boolean[]]>([
    ['a plain press runs at once', [['pause', false, 0, 's']], [true]],
    [
      '0.2 s re-arms, then 0.5 s after that runs',
      [
        ['cancel', true, 0, 's'],
        ['cancel', true, 200, 's'],
        ['cancel', true, 700, 's'],
      ],
      [false, false, true],
    ],
    [
      '0.5 s runs',
      [
        ['cancel', true, 0, 's'],
        ['cancel', true, 500, 's'],
      ],
      [false, true],
    ],
    [
      'armed for 3 s only',
      [
        ['cancel', true, 0, 's'],
        ['cancel', true, 3000, 's'],
      ],
      [false, false],
    ],
    [
      'a scope change disarms',
      [
        ['cancel', true, 0, 's'],
        ['cancel', true, 500, 't'],
      ],
      [false, false],
    ],
    [
      'another item arms itself',
      [
        ['cancel', true, 0, 's'],
        ['restart', true, 500, 's'],
        ['restart', true, 900, 's'],
      ],
      [false, false, true],
    ],
    [
      'a plain press disarms',
      [
        ['cancel', true, 0, 's'],
        ['pause', false, 400, 's'],
        ['cancel', true, 800, 's'],
      ],
      [false, true, false],
    ],
  ])('%s', (_, presses, runs) => {
    const armed = new ArmedPress();
    expect(presses.map(([id, danger, at, scope]) => armed.press(id, danger, at, scope))).toEqual(runs);
  });
});

describe('journal labels of dock commands', () => {
  it.each<[DockCommand, string]>([
    [{ kind: 'heater', heater: 'extruder', target: 214.6 }, 'Hotend → 215 °C'],
    [{ kind: 'heater', heater: 'extruder1', target: 0.2 }, 'Hotend 2 → off'],
    [{ kind: 'heater', heater: 'heater_bed', target: 60 }, 'Bed → 60 °C'],
    [{ kind: 'heater', heater: 'heater_generic chamber', target: 45 }, 'heater_generic chamber → 45 °C'],
    [{ kind: 'heaters', targets: [] }, 'Heating preset'],
    [{ kind: 'cooldown' }, 'Cool down all'],
    [{ kind: 'speed', percent: 149.6 }, 'Speed 150 %'],
    [{ kind: 'fan', percent: 40 }, 'Part fan 40 %'],
    [{ kind: 'z', deltaMm: -0.05 }, 'Z offset −0,05 mm'],
    [{ kind: 'z', deltaMm: 0.1 }, 'Z offset +0,10 mm'],
    [{ kind: 'light', light: { kind: 'led', name: 'x' }, isOn: true }, 'Light: on'],
    [{ kind: 'home' }, 'Home (G28)'],
    [{ kind: 'level', macro: 'QUAD_GANTRY_LEVEL' }, 'Levelling (QUAD_GANTRY_LEVEL)'],
  ])('%j → %s', (command, label) => {
    expect(commandLabel(command, i18n.t.bind(i18n) as (key: string, values?: Record<string, unknown>) => string)).toBe(label);
  });
});
