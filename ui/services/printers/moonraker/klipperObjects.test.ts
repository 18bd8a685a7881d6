import { describe, expect, it } from 'vitest';
import {
  chamberRoleNames,
  chamberRoles,
  extruderNames,
  fanOf,
  fromHexColour,
  genericHeaterKind,
  genericHeaterOf,
  isGenericHeater,
  klippyStateOfNotification,
  klippyStateOfServerInfo,
  ledOf,
  outputPinPwmOf,
  standardFilamentSensorNames,
  toHexColour,
  webcamOf,
  webcamToMoonraker,
} from './klipperObjects';
import { klippyStateOf } from '../status';

describe('Klippy state readers', () => {
  it.each([
    [
      { state: ' Ready ', state_message: 'Printer is ready' },
      { state: 'ready', message: '' },
    ],
    [
      { state: 'shutdown', state_message: 'MCU lost' },
      { state: 'shutdown', message: 'MCU lost' },
    ],
    [
      { state: 'error', state_message: 7 },
      { state: 'error', message: '' },
    ],
    [{ state: 'flying' }, null],
    [null, null],
  ])('webhooks %j', (webhooks, expected) => expect(klippyStateOf(webhooks)).toEqual(expected));

  it.each([
    [{ klippy_connected: false, klippy_state: 'ready' }, 'disconnected'],
    [{ klippy_connected: true, klippy_state: 'startup' }, 'startup'],
    [{ klippy_state: 'bogus' }, null],
  ])('server info %j', (info, state) => expect(klippyStateOfServerInfo(info)?.state ?? null).toBe(state));

  it('maps notifications', () => {
    expect(klippyStateOfNotification('notify_klippy_shutdown')).toBe('shutdown');
    expect(klippyStateOfNotification('notify_status_update')).toBeNull();
  });
});

describe('object classes', () => {
  it.each([
    ['fan', { speed: 0.5 }, { label: 'Part Cooling', kind: 'part', speed: 0.5, controllable: true, rpm: null }],
    ['fan_generic aux', { speed: Number.NaN, rpm: 1200 }, { label: 'aux', kind: 'generic', speed: 0, controllable: true, rpm: 1200 }],
    ['heater_fan hotend fan', {}, { label: 'hotend fan', kind: 'heater', controllable: false }],
    ['controller_fan mcu', {}, { kind: 'controller', controllable: false }],
  ])('fan %s', (name, object, expected) => expect(fanOf(name, object)).toMatchObject(expected));

  it.each([
    ['Filament_Box', 'dryer'],
    ['dry-er 1', 'dryer'],
    ['Enclosure', 'chamber'],
    ['Active_Chamber', 'chamber'],
    ['Nozzle', 'other'],
  ])('generic heater kind of %s is %s', (label, kind) => expect(genericHeaterKind(label)).toBe(kind));

  it('needs a name after the heater_generic prefix', () => {
    expect(isGenericHeater('heater_generic ')).toBe(false);
    expect(isGenericHeater('heater_generic x')).toBe(true);
  });

  it('orders dryers numerically and leaves missing roles null', () => {
    const heaters = ['Dryer_10', 'Dryer_2', 'Chamber'].map((label) => genericHeaterOf(`heater_generic ${label}`, {}));
    const roles = chamberRoles(heaters);
    expect([roles.heaterChamber?.label, roles.dryingChamber1?.label, roles.dryingChamber2?.label]).toEqual(['Chamber', 'Dryer_2', 'Dryer_10']);
    expect(chamberRoleNames(['heater_generic Box'])).toEqual({ heaterChamber: null, dryingChamber1: 'heater_generic Box', dryingChamber2: null });
  });

  it('reads LEDs only with three colour values', () => {
    expect(ledOf('neopixel strip', { color_data: [] })).toBeNull();
    expect(ledOf('neopixel strip', { color_data: [[1, 0.5]] })).toBeNull();
    expect(ledOf('led top', { color_data: [[1, 0.5, 0, 0.2]] })).toEqual({ name: 'led top', label: 'top', hasWhite: true, r: 1, g: 0.5, b: 0, w: 0.2 });
  });

  it('sorts extruders by number and lists 20 standard sensors', () => {
    expect(extruderNames(['extruder10', 'extruder', 'extruder2', 'extruder_stepper x'])).toEqual(['extruder', 'extruder2', 'extruder10']);
    expect(standardFilamentSensorNames.slice(0, 3)).toEqual(['filament_switch_sensor FS1', 'filament_motion_sensor FS1', 'filament_switch_sensor FS2']);
    expect(standardFilamentSensorNames).toHaveLength(20);
  });

  it('reads PWM pins from the configuration', () => {
    expect(outputPinPwmOf({ 'output_pin door': { pwm: 'True' }, 'output_pin light': {}, fan: { pwm: true } })).toEqual({ door: true, light: false });
  });
});

describe('colours', () => {
  it.each([
    [1, 0.5, 0, '#ff8000'],
    [2, -1, 0.0039, '#ff0001'],
  ])('toHexColour %d %d %d', (r, g, b, hex) => expect(toHexColour(r, g, b)).toBe(hex));

  it.each([
    ['#FF0000', { r: 1, g: 0, b: 0 }],
    ['00ff00', { r: 0, g: 1, b: 0 }],
    ['#12345g', { r: 0, g: 0, b: 0 }],
    ['#fff', { r: 0, g: 0, b: 0 }],
  ])('fromHexColour %s', (hex, rgb) => expect(fromHexColour(hex)).toEqual(rgb));
});

it('reads and writes webcam entries', () => {
  const webcam = webcamOf({ name: 'cam', stream_url: '/s', flip_horizontal: 'yes', enabled: null, target_fps: 15 });
  expect(webcam).toMatchObject({ name: 'cam', streamUrl: '/s', snapshotUrl: '', flipHorizontal: false, enabled: true, targetFps: 15 });
  expect(webcamOf(webcamToMoonraker(webcam))).toEqual(webcam);
});
