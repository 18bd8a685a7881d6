import { describe, expect, it } from 'vitest';
import { mergeStatusUpdate, parsePrinterStatus } from './printerStatus';

const NOW = 1_000_000;

const full = {
  webhooks: { state: 'ready', state_message: 'Printer is ready' },
  print_stats: { state: 'printing', filename: 'cube.gcode', print_duration: 600, info: { total_layer: 100, current_layer: 10 } },
  virtual_sdcard: { progress: 0.5, is_active: true, file_position: 50, file_size: 100 },
  toolhead: { position: [1, 2, 3], homed_axes: 'xz', extruder: 'extruder1' },
  extruder: { temperature: 200, target: 210, power: 0.5, can_extrude: true },
  heater_bed: { temperature: 60, target: 60, power: 0.2 },
  'heater_generic Dryer_2': { temperature: 40, target: 50, power: 1 },
  'heater_generic Enclosure': { temperature: 30, target: 0, power: 0 },
  'filament_switch_sensor FS1': { enabled: true, filament_detected: false },
  'filament_motion_sensor FS1': { enabled: false, filament_detected: true },
  fan: { speed: 0.5 },
  'temperature_fan mcu': { temperature: 40, target: 45, speed: 0.3 },
  'output_pin door': { value: 1 },
  save_variables: { variables: { a: 1 } },
};

describe('parsePrinterStatus', () => {
  it('reads a full query', () => {
    const status = parsePrinterStatus(full, NOW);
    expect(status.klipperState).toBe('ready');
    expect(status.printStats).toMatchObject({ state: 'printing', filename: 'cube.gcode', printDuration: 600, info: { totalLayer: 100, currentLayer: 10 } });
    expect(status.toolhead).toMatchObject({ position: { x: 1, y: 2, z: 3, e: 0 }, homed: { x: true, y: false, z: true }, activeExtruder: 'extruder1' });
    expect(status.temperatures.extruder).toEqual({ temperature: 200, target: 210, power: 0.5, canExtrude: true });
    expect(status.temperatures.extruder1).toBeNull();
    expect(status.temperatures.heaterChamber).toEqual({ temperature: 30, target: 0, power: 0 });
    expect(status.temperatures.dryingChamber1).toEqual({ temperature: 40, target: 50, power: 1 });
    expect(status.filamentSensors).toEqual([{ name: 'FS1', enabled: true, filamentDetected: false }]);
    expect(status.gcodeMove).toBeNull();
    expect(status.eta).toBe(NOW + 600);
  });

  it('defaults an empty query', () => {
    const status = parsePrinterStatus(undefined, NOW);
    expect(status).toMatchObject({ klipperState: 'ready', klipperMessage: '', progress: 0, eta: null, isConnected: true, saveVariables: {} });
    expect(status.printStats.state).toBe('standby');
  });
});

describe('mergeStatusUpdate', () => {
  const base = parsePrinterStatus(full, NOW);

  it('changes only elapsed time and ETA for a print duration update', () => {
    const next = mergeStatusUpdate(base, { print_stats: { print_duration: 900 } }, NOW);
    expect(next.elapsedSeconds).toBe(900);
    expect(next.eta).toBe(NOW + 900);
    expect({ ...next, printStats: base.printStats, elapsedSeconds: base.elapsedSeconds, eta: base.eta }).toEqual(base);
    expect(next.printStats.info).toEqual(base.printStats.info);
  });

  it('keeps old heater fields and recomputes chamber roles', () => {
    const next = mergeStatusUpdate(base, { extruder: { target: 0 }, 'heater_generic Box_1': { temperature: 25 } }, NOW);
    expect(next.temperatures.extruder).toEqual({ temperature: 200, target: 0, power: 0.5, canExtrude: true });
    expect(next.temperatures.dryingChamber1?.temperature).toBe(25);
    expect(next.temperatures.dryingChamber2?.temperature).toBe(40);
    expect(mergeStatusUpdate(base, { extruder1: { temperature: 30 } }, NOW).temperatures.extruder1).toEqual({ temperature: 30, target: 0, power: 0 });
  });

  it('merges fans, sensors, pins, filament sensors, toolhead and variables', () => {
    const next = mergeStatusUpdate(
      base,
      {
        fan: { rpm: 3000 },
        'temperature_fan mcu': { temperature: 41 },
        'output_pin door': { value: null },
        'filament_switch_sensor FS1': { enabled: false },
        'filament_switch_sensor FS2': { enabled: true },
        'filament_motion_sensor FS3': { filament_present: true },
        toolhead: { position: [5], homed_axes: 'xyz' },
        save_variables: { variables: { b: 2 } },
        webhooks: { state: 'shutdown', state_message: 'MCU lost' },
      },
      NOW,
    );
    expect(next.fans[0]).toMatchObject({ speed: 0.5, rpm: 3000 });
    expect(next.sensors[0]).toMatchObject({ temperature: 41, target: 45, speed: 0.3 });
    expect(next.outputPins[0]).toMatchObject({ value: 1, pwm: false });
    expect(next.filamentSensors).toEqual([
      { name: 'FS1', enabled: false, filamentDetected: false },
      { name: 'FS3', enabled: true, filamentDetected: true },
    ]);
    expect(next.toolhead.position).toEqual({ x: 5, y: 2, z: 3, e: 0 });
    expect(next.toolhead.homed).toEqual({ x: true, y: true, z: true });
    expect(next.saveVariables).toEqual({ a: 1, b: 2 });
    expect([next.klipperState, next.klipperMessage]).toEqual(['shutdown', 'MCU lost']);
  });

  it('gives no ETA at progress 0', () => {
    expect(mergeStatusUpdate(base, { virtual_sdcard: { progress: 0 } }, NOW).eta).toBeNull();
  });
});
