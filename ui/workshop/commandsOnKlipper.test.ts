// @vitest-environment node
// The dock's G-code scripts run on the fake Klipper of testing/peers: each
// one parses and moves the state it names.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { commandGcode, type DockCommand } from './commands';

type Objects = Record<string, Record<string, unknown>>;

// The parts of the fake this test drives; loaded by a path the type checker does not follow.
interface FakeKlipper {
  objects: Objects;
  received: string[];
  store: { message: string }[];
  set(name: string, fields: Record<string, unknown>): void;
  runScript(script: string): void;
}
const { Klipper } = (await import(join(import.meta.dirname, '../../testing/peers/moonraker/klipper.ts'))) as { Klipper: new () => FakeKlipper };

describe('dock scripts on Klipper', () => {
  it.each<[DockCommand, (objects: Objects) => unknown, unknown]>([
    [{ kind: 'heater', heater: 'extruder', target: 214.6 }, (o) => o.extruder!.target, 215],
    [
      {
        kind: 'heaters',
        targets: [
          { heater: 'extruder', target: 200 },
          { heater: 'heater_bed', target: 60 },
        ],
      },
      (o) => [o.extruder!.target, o.heater_bed!.target],
      [200, 60],
    ],
    [{ kind: 'cooldown' }, (o) => [o.extruder!.target, o.heater_bed!.target], [0, 0]],
    [{ kind: 'speed', percent: 150 }, (o) => o.gcode_move!.speed_factor, 1.5],
    [{ kind: 'flow', percent: 95 }, (o) => o.gcode_move!.extrude_factor, 0.95],
    [{ kind: 'fan', percent: 50 }, (o) => o.fan!.speed, 128 / 255],
    [{ kind: 'fan', percent: 0 }, (o) => o.fan!.speed, 0],
    [{ kind: 'z', deltaMm: -0.05 }, (o) => (o.gcode_move!.homing_origin as number[])[2], -0.05],
    [{ kind: 'light', light: { kind: 'pin', name: 'caselight' }, isOn: true }, (o) => o['output_pin caselight']!.value, 1],
    [{ kind: 'light', light: { kind: 'led', name: 'chamber' }, isOn: true }, (o) => o['led chamber']!.color_data, [[0, 0, 0, 1]]],
    [{ kind: 'home' }, (o) => o.toolhead!.homed_axes, 'xyz'],
  ])('%j', (command, read, expected) => {
    const klipper = new Klipper();
    klipper.set('output_pin caselight', { value: 0 });
    klipper.set('led chamber', { color_data: [[0, 0, 0, 0]] });
    klipper.set('heater_bed', { target: 50 });
    klipper.runScript(commandGcode(command));
    expect(read(klipper.objects)).toEqual(expected);
    expect(klipper.received).toEqual(commandGcode(command).split('\n'));
  });

  it('levels only after homing, as Klipper does', () => {
    const klipper = new Klipper();
    expect(() => klipper.runScript(commandGcode({ kind: 'level', macro: 'QUAD_GANTRY_LEVEL' }))).toThrow(/Must home axis first/);
    klipper.runScript(commandGcode({ kind: 'home' }));
    klipper.runScript(commandGcode({ kind: 'level', macro: 'Z_TILT_ADJUST' }));
    expect(klipper.store.at(-1)?.message).toBe('// Z_TILT_ADJUST done');
  });
});
