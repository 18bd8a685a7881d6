// A Reelmark spool changer on the fake Klipper: spool macros, filament switch
// sensors FS1…FS10 (input and post-motor per slot, then one head sensor per
// extruder), a second extruder and the macros' save variables, advanced as a
// small state machine on each tick. Test controls put filament at an inlet or a
// spool at the head, stall the motors, glitch a sensor, refuse the next macro
// and reset the changer.
import { GcodeError, type Fields, type Klipper, type KlipperExtension } from './klipper.ts';
import { extendedParams } from './klipperParams.ts';

export interface ReelmarkOptions {
  /** Slots, two per extruder. */
  slots?: number;
  /** Length the choose macro feeds to the head, mm. */
  feedLengthMm?: number;
  /** Millimetres fed per tick. */
  feedStepMm?: number;
  /** The extruder the macro texts activate for slot n (a wrong name breaks the machine layout). */
  macroExtruder?: (n: number) => string;
}

const SPOOL_MACRO = /^(PLACE|CHOOSE|EJECT)_SPOOL_(\d+)$/;

export class Reelmark implements KlipperExtension {
  readonly slots: number;
  readonly feedLengthMm: number;
  readonly feedStepMm: number;
  private readonly macroExtruder: (n: number) => string;
  /** Holds every feed and eject where it is. */
  stalled = false;
  private refusal: string | null = null;

  constructor(
    private readonly klipper: Klipper,
    options: ReelmarkOptions = {},
  ) {
    this.slots = options.slots ?? 4;
    this.feedLengthMm = options.feedLengthMm ?? 1200;
    this.feedStepMm = options.feedStepMm ?? 300;
    this.macroExtruder = options.macroExtruder ?? ((n) => this.extruderOf(n));
    klipper.extend(this);
  }

  private extruderOf(n: number): string {
    return n <= this.slots / 2 ? 'extruder' : 'extruder1';
  }

  sensorName(n: number, role: 'input' | 'postMotor' | 'head'): string {
    if (role === 'head') return `FS${2 * this.slots + (this.extruderOf(n) === 'extruder' ? 1 : 2)}`;
    return `FS${2 * (n - 1) + (role === 'input' ? 1 : 2)}`;
  }

  install(objects: Record<string, Fields>): void {
    objects.extruder1 = { temperature: 22, target: 0, power: 0, can_extrude: false };
    for (let i = 1; i <= 2 * this.slots + 2; i += 1) objects[`filament_switch_sensor FS${i}`] = { enabled: true, filament_detected: false };
    const settings = { ...((objects.configfile!.settings as Fields) ?? {}) };
    for (let n = 1; n <= this.slots; n += 1) {
      for (const kind of ['place', 'choose', 'eject']) objects[`gcode_macro ${kind.toUpperCase()}_SPOOL_${n}`] = {};
      const activate = `ACTIVATE_EXTRUDER EXTRUDER=${this.macroExtruder(n)}`;
      settings[`gcode_macro place_spool_${n}`] = { gcode: `SAVE_VARIABLE VARIABLE=preloaded_${n} VALUE=1` };
      settings[`gcode_macro choose_spool_${n}`] = {
        gcode: `${activate}\nSAVE_VARIABLE VARIABLE=need_to_choose_spool_${n} VALUE=1\nSAVE_VARIABLE VARIABLE=choose_spool_${n}_remaining VALUE=${this.feedLengthMm}`,
      };
      settings[`gcode_macro eject_spool_${n}`] = { gcode: `${activate}\nSAVE_VARIABLE VARIABLE=need_to_eject_spool_${n} VALUE=1` };
    }
    objects.configfile = { ...objects.configfile, settings };
    // Two carriages, one per extruder, with the live head position beside the toolhead's.
    objects.motion_report = { live_position: [...((objects.toolhead?.position as number[]) ?? [0, 0, 0, 0])], live_velocity: 0, live_extruder_velocity: 0 };
    objects.dual_carriage = carriagesFor(String(objects.toolhead?.extruder ?? 'extruder'));
    objects['gcode_macro _HIDDEN_SPOOL_HELPER'] = {};
    objects['gcode_macro GET_SV'] = {};
  }

  private sensor(name: string, detected: boolean): void {
    this.klipper.objects[`filament_switch_sensor ${name}`] = { enabled: true, filament_detected: detected };
  }

  private save(name: string, value: unknown): void {
    this.klipper.saveVariable(name, value);
  }

  handle(command: string, line: string): boolean {
    if (command === 'ACTIVATE_EXTRUDER') {
      const name = extendedParams(line).get('EXTRUDER') ?? '';
      if (!this.klipper.objects[name]) throw new GcodeError(`Unknown extruder '${name}'`);
      this.klipper.set('toolhead', { extruder: name });
      this.klipper.set('dual_carriage', carriagesFor(name));
      return true;
    }
    const match = SPOOL_MACRO.exec(command);
    if (!match || Number(match[2]) < 1 || Number(match[2]) > this.slots) return false;
    if (this.refusal) {
      const message = this.refusal;
      this.refusal = null;
      throw new GcodeError(message);
    }
    const n = Number(match[2]);
    if (match[1] === 'PLACE') {
      this.save(`need_to_place_spool_${n}`, 0);
      this.sensor(this.sensorName(n, 'postMotor'), true);
      this.save(`preloaded_${n}`, 1);
    } else if (match[1] === 'CHOOSE') {
      this.save(`choose_spool_${n}_at_head`, 0);
      this.save(`choose_spool_${n}_remaining`, this.feedLengthMm);
      this.save(`need_to_choose_spool_${n}`, 1);
    } else {
      this.save(`need_to_eject_spool_${n}`, 1);
    }
    return true;
  }

  /** Puts the head at x, y moving at `velocity` mm/s (a test control). */
  placeHead(x: number, y: number, velocity = 0): void {
    const position = [...(this.klipper.objects.toolhead!.position as number[])];
    position[0] = x;
    position[1] = y;
    this.klipper.set('toolhead', { position });
    this.klipper.set('motion_report', { live_position: position, live_velocity: velocity });
  }

  tick(): void {
    this.klipper.objects.motion_report = { ...this.klipper.objects.motion_report, live_position: [...(this.klipper.objects.toolhead!.position as number[])] };
    const variables = this.klipper.variables;
    for (let n = 1; n <= this.slots; n += 1) {
      if (variables[`need_to_choose_spool_${n}`] === 1 && !this.stalled) {
        const remaining = Math.max(0, Number(variables[`choose_spool_${n}_remaining`]) - this.feedStepMm);
        this.save(`choose_spool_${n}_remaining`, remaining);
        if (remaining === 0) {
          this.sensor(this.sensorName(n, 'head'), true);
          this.save(`choose_spool_${n}_at_head`, 1);
          this.save(`preloaded_${n}`, 0);
          this.save(`loaded_${n}`, 1);
          this.save(`need_to_choose_spool_${n}`, 0);
        }
      }
      if (variables[`need_to_eject_spool_${n}`] === 1 && !this.stalled) {
        if (variables[`loaded_${n}`] === 1 || variables[`preloaded_${n}`] === 1) {
          this.sensor(this.sensorName(n, 'head'), false);
          this.sensor(this.sensorName(n, 'postMotor'), false);
          this.save(`choose_spool_${n}_at_head`, 0);
          this.save(`loaded_${n}`, 0);
          this.save(`preloaded_${n}`, 0);
        } else this.save(`need_to_eject_spool_${n}`, 0);
      }
    }
  }

  /** Back to the state at install: no filament, no save variables, both nozzles cold, nothing stalled or refused. */
  reset(): void {
    this.stalled = false;
    this.refusal = null;
    for (let i = 1; i <= 2 * this.slots + 2; i += 1) this.sensor(`FS${i}`, false);
    for (const extruder of ['extruder', 'extruder1']) this.klipper.objects[extruder] = { temperature: 22, target: 0, power: 0, can_extrude: false };
    this.klipper.objects.save_variables = { variables: {} };
    this.klipper.set('toolhead', { extruder: 'extruder' });
    this.klipper.set('dual_carriage', carriagesFor('extruder'));
  }

  /** Slot n's spool loaded up to its head, as a finished choose leaves it. */
  loadedAtHead(n: number): void {
    for (const role of ['input', 'postMotor', 'head'] as const) this.sensor(this.sensorName(n, role), true);
    this.save(`preloaded_${n}`, 0);
    this.save(`loaded_${n}`, 1);
    this.save(`choose_spool_${n}_at_head`, 1);
  }

  /** Puts filament at (or takes it from) slot n's inlet. */
  filamentAtInlet(n: number, present = true): void {
    this.sensor(this.sensorName(n, 'input'), present);
    this.klipper.changed();
  }

  /** Flips a sensor for `ms`, then restores it. */
  glitch(sensor: string, ms: number): void {
    const name = `filament_switch_sensor ${sensor}`;
    const before = this.klipper.objects[name]!.filament_detected === true;
    this.sensor(sensor, !before);
    this.klipper.changed();
    setTimeout(() => {
      this.sensor(sensor, before);
      this.klipper.changed();
    }, ms);
  }

  /** The next spool macro fails with this text (and its "!!" line). */
  refuseNext(message: string): void {
    this.refusal = message;
  }
}

/** The carriage modes with the carriage of `extruder` driving. */
function carriagesFor(extruder: string): Fields {
  const second = extruder === 'extruder1';
  return { carriage_0: second ? 'INACTIVE' : 'PRIMARY', carriage_1: second ? 'PRIMARY' : 'INACTIVE' };
}
