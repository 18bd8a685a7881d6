// A scripted Klipper behind the fake Moonraker: printer objects, heaters that
// move towards their targets on each tick, a print that advances by file
// position, a G-code interpreter for the commands the printer page sends and
// the G-code store. Tests read `received` (every script line) and drive the
// state through the methods below.

import { extendedParams, GcodeError, pythonLiteral } from './klipperParams.ts';

export { GcodeError };

export type KlippyState = 'ready' | 'startup' | 'shutdown' | 'error' | 'disconnected';
export type Fields = Record<string, unknown>;

export interface StoreEntry {
  message: string;
  time: number;
  type: 'command' | 'response';
}

export interface GcodeFile {
  content: Buffer;
  /** Size known without building the content (files made lazily). */
  size?: number;
  modified: number;
}

/** Extra hardware of a fake printer: adds its objects and handles its commands. */
export interface KlipperExtension {
  /** Adds the extension's objects; called at start and after every restart. */
  install(objects: Record<string, Fields>): void;
  /** Runs a command line; false when the command is not the extension's. */
  handle(command: string, line: string): boolean;
  /** One step of simulated time. */
  tick(): void;
}

const HEATER_STEP = 5;

function initialObjects(): Record<string, Fields> {
  return {
    webhooks: { state: 'ready', state_message: 'Printer is ready' },
    print_stats: {
      state: 'standby',
      filename: '',
      total_duration: 0,
      print_duration: 0,
      filament_used: 0,
      message: '',
      info: { total_layer: null, current_layer: null },
    },
    virtual_sdcard: { file_path: null, progress: 0, is_active: false, file_position: 0, file_size: 0 },
    toolhead: {
      position: [0, 0, 0, 0],
      homed_axes: '',
      max_velocity: 300,
      max_accel: 3000,
      square_corner_velocity: 5,
      max_accel_to_decel: 1500,
      print_time: 0,
      estimated_print_time: 0,
      extruder: 'extruder',
      axis_minimum: [0, 0, 0, 0],
      axis_maximum: [220, 220, 250, 0],
    },
    extruder: { temperature: 22, target: 0, power: 0, can_extrude: false },
    heater_bed: { temperature: 21, target: 0, power: 0 },
    'heater_generic Active_Chamber': { temperature: 20, target: 0, power: 0 },
    'temperature_sensor bed_glass': { temperature: 21, measured_min_temp: 20, measured_max_temp: 22 },
    fan: { speed: 0, rpm: null },
    'fan_generic exhaust': { speed: 0, rpm: null },
    'heater_fan hotend_fan': { speed: 1, rpm: null },
    'temperature_fan electronics': { temperature: 38.5, target: 45, speed: 0.35 },
    'temperature_sensor mcu_temp': { temperature: 41.2, measured_min_temp: 30, measured_max_temp: 48 },
    'led status_led': { color_data: [[0, 0, 0, 0]] },
    'output_pin door': { value: 0 },
    'output_pin light': { value: 0 },
    'filament_switch_sensor FS1': { enabled: true, filament_detected: true },
    gcode_move: { speed: 1500, speed_factor: 1, extrude_factor: 1, homing_origin: [0, 0, 0, 0], absolute_coordinates: true },
    firmware_retraction: { retract_length: 0.5, retract_speed: 35, unretract_extra_length: 0, unretract_speed: 35 },
    configfile: {
      save_config_pending: false,
      save_config_pending_items: {},
      settings: {
        'output_pin door': { pwm: false },
        'output_pin light': { pwm: false },
        printer: { kinematics: 'corexy', max_velocity: 500, max_accel: 10000, square_corner_velocity: 5 },
        extruder: { max_temp: 300, nozzle_diameter: 0.4 },
        heater_bed: { max_temp: 120 },
        stepper_z: { endstop_pin: 'probe:z_virtual_endstop', position_min: -2, position_max: 250 },
        probe: { z_offset: 1.5 },
        quad_gantry_level: {},
        'gcode_macro PURGE': { description: 'Purge a line at TEMP', gcode: 'G1 E10' },
        'gcode_macro CLEAN_NOZZLE': { description: 'G-Code macro', gcode: '' },
      },
    },
    probe: { name: 'probe', z_offset: 1.5, last_query: false, last_z_result: 0 },
    quad_gantry_level: { applied: false },
    save_variables: { variables: {} },
    idle_timeout: { state: 'Idle' },
    exclude_object: { objects: [], excluded_objects: [], current_object: null },
    bed_mesh: {
      profile_name: 'default',
      mesh_min: [20, 20],
      mesh_max: [200, 200],
      probed_matrix: [
        [0.02, 0.05, 0.08],
        [-0.01, 0.03, 0.06],
        [-0.04, 0.0, 0.11],
      ],
      mesh_matrix: [
        [0.02, 0.05, 0.08],
        [-0.01, 0.03, 0.06],
        [-0.04, 0.0, 0.11],
      ],
      profiles: { default: {}, pei_sheet: {} },
    },
    'gcode_macro PAUSE': {},
    'gcode_macro RESUME': {},
    'gcode_macro CANCEL_PRINT': {},
    'gcode_macro PURGE_LINE': {},
    'gcode_macro PURGE': {},
    'gcode_macro CLEAN_NOZZLE': {},
    'gcode_macro CLEAN_BED': {},
    'gcode_macro _PARK_HELPER': {},
  };
}

function words(line: string): { command: string; params: Map<string, string> } {
  const [head = '', ...rest] = line.trim().split(/\s+/);
  const params = new Map<string, string>();
  for (const word of rest) {
    const eq = word.indexOf('=');
    if (eq > 0) params.set(word.slice(0, eq).toUpperCase(), word.slice(eq + 1));
    else if (word) params.set(word[0]!.toUpperCase(), word.slice(1));
  }
  return { command: head.toUpperCase(), params };
}

function numberParam(params: Map<string, string>, key: string): number {
  const value = Number(params.get(key));
  if (!params.has(key) || !Number.isFinite(value)) throw new GcodeError(`Error on '${key}': missing or invalid value`);
  return value;
}

export const fileSize = (file: GcodeFile) => file.size ?? file.content.length;

export class Klipper {
  objects: Record<string, Fields> = initialObjects();
  /** Every G-code line received, in order, as sent. */
  received: string[] = [];
  store: StoreEntry[] = [];
  files = new Map<string, GcodeFile>();
  history: Fields[] = [];
  /** Extra metadata fields per G-code file name (byte range, layers…). */
  fileMetadata = new Map<string, Fields>();
  /** Probe results BED_MESH_CALIBRATE reports, in order. */
  probePlan: [number, number, number][] = [
    [20, 20, 0.021],
    [110, 20, 0.048],
    [200, 20, 0.082],
    [200, 110, 0.061],
    [110, 110, 0.03],
    [20, 110, -0.012],
  ];
  /** Commands `/printer/gcode/help` lists. */
  helpCommands = ['G28', 'G1', 'SAVE_CONFIG', 'FIRMWARE_RESTART', 'SET_GCODE_OFFSET', 'Z_OFFSET_APPLY_PROBE', 'Z_OFFSET_APPLY_ENDSTOP', 'SET_KINEMATIC_POSITION', 'QUAD_GANTRY_LEVEL'];
  /** Readings before the current one, one per tick, as the temperature store keeps them. */
  temperatureHistory = new Map<string, { temperatures: number[]; targets: number[]; powers: number[] }>();
  private listeners = new Set<(method: string, params: unknown[]) => void>();
  private changeListeners = new Set<() => void>();
  private relative = false;
  private readonly savedStates = new Map<string, { relative: boolean; gcodeMove: Record<string, unknown> }>();
  private extensions: KlipperExtension[] = [];

  extend(extension: KlipperExtension): void {
    this.extensions.push(extension);
    extension.install(this.objects);
    this.changed();
  }

  now(): number {
    return Date.now() / 1000;
  }

  /** Notifications other than status updates (klippy state, gcode responses, file list). */
  onNotify(listener: (method: string, params: unknown[]) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Called after any change of the objects. */
  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => this.changeListeners.delete(listener);
  }

  notify(method: string, params: unknown[] = []): void {
    for (const listener of this.listeners) listener(method, params);
  }

  changed(): void {
    for (const listener of this.changeListeners) listener();
  }

  set(name: string, fields: Fields): void {
    this.objects[name] = { ...(this.objects[name] ?? {}), ...fields };
    this.changed();
  }

  get state(): KlippyState {
    return this.objects.webhooks!.state as KlippyState;
  }

  /** Logs a console line and pushes it to the sockets. */
  respond(message: string): void {
    this.store.push({ message, time: this.now(), type: 'response' });
    this.notify('notify_gcode_response', [message]);
  }

  setKlippyState(state: KlippyState, message = ''): void {
    this.set('webhooks', { state, state_message: message });
    const method = { ready: 'notify_klippy_ready', shutdown: 'notify_klippy_shutdown', disconnected: 'notify_klippy_disconnected' }[
      state as 'ready' | 'shutdown' | 'disconnected'
    ];
    if (method) this.notify(method);
  }

  shutdown(message = 'Lost communication with MCU'): void {
    this.respond(`!! ${message}`);
    this.setKlippyState('shutdown', message);
  }

  restart(): void {
    this.setKlippyState('disconnected');
    const objects = initialObjects();
    this.objects = { ...objects, 'gcode_macro PURGE_LINE': {} };
    for (const extension of this.extensions) extension.install(this.objects);
    this.setKlippyState('ready', 'Printer is ready');
  }

  /** Runs a script of one or more lines; throws GcodeError with Klipper's text on a refused line. */
  runScript(script: string): void {
    for (const line of script.split('\n')) {
      if (!line.trim()) continue;
      this.received.push(line);
      this.store.push({ message: line, time: this.now(), type: 'command' });
      try {
        this.execute(line);
      } catch (error) {
        if (error instanceof GcodeError) this.respond(`!! ${error.message}`);
        throw error;
      }
    }
    this.changed();
  }

  private requireReady(): void {
    if (this.state !== 'ready') throw new GcodeError(`Klipper state: ${this.state === 'shutdown' ? 'Shutdown' : 'Not ready'}`);
  }

  private execute(line: string): void {
    const { command, params } = words(line);
    if (command === 'FIRMWARE_RESTART' || command === 'RESTART') {
      this.restart();
      return;
    }
    if (command === 'M112') {
      this.shutdown('Shutdown due to M112 command');
      return;
    }
    this.requireReady();
    const printing = this.objects.print_stats!.state === 'printing';
    if (this.extensions.some((extension) => extension.handle(command, line))) return;
    switch (command) {
      case 'SAVE_VARIABLE': {
        const saved = extendedParams(line);
        const name = saved.get('VARIABLE');
        if (!name || !saved.has('VALUE')) throw new GcodeError(`Error on 'SAVE_VARIABLE': missing VARIABLE or VALUE`);
        this.saveVariable(name.toLowerCase(), pythonLiteral(saved.get('VALUE')!));
        return;
      }
      case 'SET_HEATER_TEMPERATURE': {
        const heater = params.get('HEATER') ?? '';
        const name = this.objects[heater] ? heater : `heater_generic ${heater}`;
        if (!this.objects[name] || !('target' in this.objects[name]!)) throw new GcodeError(`Unknown heater '${heater}'`);
        this.set(name, { target: numberParam(params, 'TARGET') });
        return;
      }
      case 'M104':
      case 'M109': {
        // T<n> picks the nth extruder; none is the first.
        const tool = params.has('T') ? numberParam(params, 'T') : 0;
        const name = tool > 0 ? `extruder${tool}` : 'extruder';
        if (!this.objects[name]) throw new GcodeError(`Invalid extruder T${tool}`);
        this.set(name, { target: numberParam(params, 'S') });
        return;
      }
      case 'M140':
      case 'M190':
        this.set('heater_bed', { target: numberParam(params, 'S') });
        return;
      case 'TURN_OFF_HEATERS':
        for (const name of Object.keys(this.objects))
          if (/^(extruder\d*|heater_bed|heater_generic .+)$/.test(name)) this.set(name, { target: 0 });
        return;
      case 'SET_FAN_SPEED': {
        const name = `fan_generic ${params.get('FAN') ?? ''}`;
        if (!this.objects[name]) throw new GcodeError(`Unknown fan '${params.get('FAN') ?? ''}'`);
        this.set(name, { speed: Math.min(1, Math.max(0, numberParam(params, 'SPEED'))) });
        return;
      }
      case 'SET_LED': {
        const name = `led ${params.get('LED') ?? ''}`;
        if (!this.objects[name]) throw new GcodeError(`Unknown LED '${params.get('LED') ?? ''}'`);
        this.set(name, { color_data: [['RED', 'GREEN', 'BLUE', 'WHITE'].map((key) => Number(params.get(key) ?? 0))] });
        return;
      }
      case 'T0':
      case 'T1': {
        const extruder = command === 'T0' ? 'extruder' : 'extruder1';
        if (!this.objects[extruder]) throw new GcodeError(`Unknown command:"${command}"`);
        this.set('toolhead', { extruder });
        return;
      }
      case 'EXCLUDE_OBJECT': {
        const state = this.objects.exclude_object!;
        const name = params.get('NAME') ?? '';
        const known = (state.objects as Fields[]).some((object) => String(object.name).toUpperCase() === name.toUpperCase());
        if (!known) throw new GcodeError(`Unknown object: ${name}`);
        this.set('exclude_object', { excluded_objects: [...(state.excluded_objects as string[]), name.toUpperCase()] });
        this.respond(`// Excluding object ${name.toUpperCase()}`);
        return;
      }
      case 'SET_PRESSURE_ADVANCE': {
        const extruder = params.get('EXTRUDER') ?? String(this.objects.toolhead!.extruder);
        if (!this.objects[extruder]) throw new GcodeError(`Unknown extruder '${extruder}'`);
        const fields: Fields = {};
        if (params.has('ADVANCE')) fields.pressure_advance = numberParam(params, 'ADVANCE');
        if (params.has('SMOOTH_TIME')) fields.smooth_time = numberParam(params, 'SMOOTH_TIME');
        this.set(extruder, fields);
        return;
      }
      case 'M84':
      case 'M400':
        return;
      case 'SAVE_GCODE_STATE':
        this.savedStates.set(params.get('NAME') ?? 'default', { relative: this.relative, gcodeMove: { ...this.objects.gcode_move } });
        return;
      case 'RESTORE_GCODE_STATE': {
        const name = params.get('NAME') ?? 'default';
        const saved = this.savedStates.get(name);
        if (!saved) throw new GcodeError(`Unknown g-code state: ${name}`);
        this.relative = saved.relative;
        this.set('gcode_move', saved.gcodeMove);
        return;
      }
      case 'M220':
        this.set('gcode_move', { speed_factor: (params.has('S') ? numberParam(params, 'S') : 100) / 100 });
        return;
      case 'M221':
        this.set('gcode_move', { extrude_factor: (params.has('S') ? numberParam(params, 'S') : 100) / 100 });
        return;
      case 'BED_MESH_CALIBRATE':
        if (this.objects.toolhead!.homed_axes !== 'xyz') throw new GcodeError('Must home axis first: 0.000 0.000 0.000 [0.000]');
        for (const [x, y, z] of this.probePlan) this.respond(`// probe at ${x},${y} is z=${z}`);
        this.respond('// Mesh Bed Leveling Complete');
        this.set('bed_mesh', { profile_name: 'default' });
        return;
      case 'BED_MESH_CLEAR':
        this.set('bed_mesh', { profile_name: '', mesh_matrix: [[]], probed_matrix: [[]] });
        return;
      case 'BED_MESH_PROFILE': {
        const mesh = this.objects.bed_mesh!;
        const profiles = { ...(mesh.profiles as Fields) };
        const unquote = (value: string | undefined) => (value ?? '').replace(/^"|"$/g, '');
        if (params.has('LOAD')) {
          const name = unquote(params.get('LOAD'));
          if (!(name in profiles)) throw new GcodeError(`bed_mesh: Unknown profile [${name}]`);
          this.set('bed_mesh', { profile_name: name });
        } else if (params.has('SAVE')) this.set('bed_mesh', { profiles: { ...profiles, [unquote(params.get('SAVE'))]: {} } });
        else if (params.has('REMOVE')) {
          delete profiles[unquote(params.get('REMOVE'))];
          this.set('bed_mesh', { profiles });
        }
        return;
      }
      case 'M106':
        this.set('fan', { speed: Math.min(255, Math.max(0, Number(params.get('S') ?? 255))) / 255 });
        return;
      case 'M107':
        this.set('fan', { speed: 0 });
        return;
      case 'G28': {
        const axes = ['X', 'Y', 'Z'].filter((axis) => params.has(axis));
        const homed = new Set((this.objects.toolhead!.homed_axes as string).split('').filter(Boolean));
        for (const axis of axes.length ? axes : ['X', 'Y', 'Z']) homed.add(axis.toLowerCase());
        const position = [...(this.objects.toolhead!.position as number[])];
        for (const axis of axes.length ? axes : ['X', 'Y', 'Z']) position['XYZ'.indexOf(axis)] = 0;
        this.set('toolhead', { homed_axes: ['x', 'y', 'z'].filter((axis) => homed.has(axis)).join(''), position });
        return;
      }
      case 'G90':
        this.relative = false;
        return;
      case 'G91':
        this.relative = true;
        return;
      case 'M82':
      case 'M83':
      case 'G92':
        return;
      case 'G0':
      case 'G1': {
        const position = [...(this.objects.toolhead!.position as number[])];
        const homed = this.objects.toolhead!.homed_axes as string;
        ['X', 'Y', 'Z', 'E'].forEach((axis, index) => {
          if (!params.has(axis)) return;
          if (axis !== 'E' && !homed.includes(axis.toLowerCase())) throw new GcodeError('Must home axis first: 0.000 0.000 0.000 [0.000]');
          if (axis === 'E' && this.objects[String(this.objects.toolhead!.extruder)]?.can_extrude === false) throw new GcodeError('Extrude below minimum temp');
          const value = Number(params.get(axis));
          position[index] = this.relative || axis === 'E' ? position[index]! + value : value;
        });
        this.set('toolhead', { position });
        return;
      }
      case 'SET_VELOCITY_LIMIT': {
        const map: Record<string, string> = {
          VELOCITY: 'max_velocity',
          ACCEL: 'max_accel',
          SQUARE_CORNER_VELOCITY: 'square_corner_velocity',
          ACCEL_TO_DECEL: 'max_accel_to_decel',
        };
        const fields: Fields = {};
        for (const [key, field] of Object.entries(map)) if (params.has(key)) fields[field] = numberParam(params, key);
        this.set('toolhead', fields);
        return;
      }
      case 'SET_RETRACTION': {
        const fields: Fields = {};
        for (const key of ['RETRACT_LENGTH', 'RETRACT_SPEED', 'UNRETRACT_EXTRA_LENGTH', 'UNRETRACT_SPEED'])
          if (params.has(key)) fields[key.toLowerCase()] = numberParam(params, key);
        this.set('firmware_retraction', fields);
        return;
      }
      case 'SET_PIN': {
        const name = `output_pin ${params.get('PIN') ?? ''}`;
        if (!this.objects[name]) throw new GcodeError(`Unknown pin '${params.get('PIN') ?? ''}'`);
        this.set(name, { value: numberParam(params, 'VALUE') });
        return;
      }
      case 'SET_GCODE_OFFSET': {
        const origin = [...(this.objects.gcode_move!.homing_origin as number[])];
        if (params.has('Z')) origin[2] = numberParam(params, 'Z');
        if (params.has('Z_ADJUST')) origin[2] = Math.round((origin[2]! + numberParam(params, 'Z_ADJUST')) * 1e6) / 1e6;
        this.set('gcode_move', { homing_origin: origin });
        return;
      }
      case 'Z_OFFSET_APPLY_PROBE':
      case 'Z_OFFSET_APPLY_ENDSTOP': {
        const [section, option] = command === 'Z_OFFSET_APPLY_PROBE' ? [String(this.objects.probe?.name ?? 'probe'), 'z_offset'] : ['stepper_z', 'position_endstop'];
        const settings = this.objects.configfile!.settings as Record<string, Fields>;
        const configured = Number(settings[section]?.[option]);
        const babystep = Number((this.objects.gcode_move!.homing_origin as number[])[2]);
        if (!Number.isFinite(configured)) throw new GcodeError(`No ${option} in [${section}]`);
        this.stage(section, option, (configured - babystep).toFixed(3));
        this.respond(`// ${section}: ${option}: ${(configured - babystep).toFixed(3)}\n// The SAVE_CONFIG command will update the printer config file`);
        return;
      }
      case 'IDEX_PROBE_STAGE_Z_OFFSET':
        this.stage('idex_probe', `probe${numberParam(params, 'TOOL')}_z_offset`, numberParam(params, 'Z').toFixed(3));
        return;
      case 'SET_KINEMATIC_POSITION': {
        const position = [...(this.objects.toolhead!.position as number[])];
        const homed = new Set((this.objects.toolhead!.homed_axes as string).split('').filter(Boolean));
        ['X', 'Y', 'Z'].forEach((axis, index) => {
          if (!params.has(axis)) return;
          position[index] = numberParam(params, axis);
          homed.add(axis.toLowerCase());
        });
        this.set('toolhead', { position, homed_axes: ['x', 'y', 'z'].filter((axis) => homed.has(axis)).join('') });
        return;
      }
      case 'SAVE_CONFIG':
        if (printing) throw new GcodeError('Cannot SAVE_CONFIG while printing');
        this.set('configfile', { save_config_pending: false, save_config_pending_items: {} });
        this.restart();
        return;
      case 'QUAD_GANTRY_LEVEL':
      case 'Z_TILT_ADJUST':
      case 'PID_CALIBRATE':
        if (!(this.objects.toolhead!.homed_axes as string).includes('z') && command !== 'PID_CALIBRATE')
          throw new GcodeError('Must home axis first: 0.000 0.000 0.000 [0.000]');
        this.respond(`// ${command} done`);
        return;
      case 'PAUSE':
        this.pause();
        return;
      case 'RESUME':
        this.resume();
        return;
      case 'CANCEL_PRINT':
        this.cancel();
        return;
    }
    if (this.objects[`gcode_macro ${command}`]) return;
    throw new GcodeError(`Unknown command:"${command}"`);
  }

  /** Queues one option for SAVE_CONFIG, as the Z offset commands do. */
  private stage(section: string, option: string, value: string): void {
    const items = { ...(this.objects.configfile!.save_config_pending_items as Record<string, Fields>) };
    items[section] = { ...(items[section] ?? {}), [option]: value };
    this.setSaveConfigPending(items);
  }

  saveVariable(name: string, value: unknown): void {
    const variables = (this.objects.save_variables!.variables ?? {}) as Fields;
    this.set('save_variables', { variables: { ...variables, [name]: value } });
  }

  get variables(): Fields {
    return (this.objects.save_variables!.variables ?? {}) as Fields;
  }

  /** Marks changes that SAVE_CONFIG would write. */
  setSaveConfigPending(items: Fields): void {
    this.set('configfile', { save_config_pending: Object.keys(items).length > 0, save_config_pending_items: items });
  }

  startPrint(filename: string): void {
    this.requireReady();
    const file = this.files.get(`gcodes/${filename}`);
    if (!file) throw new GcodeError(`File not found: ${filename}`);
    if (this.objects.print_stats!.state === 'printing') throw new GcodeError('Print already in progress');
    this.set('print_stats', { state: 'printing', filename, print_duration: 0, total_duration: 0, filament_used: 0, message: '' });
    this.set('virtual_sdcard', { file_path: `/home/pi/printer_data/gcodes/${filename}`, is_active: true, file_position: 0, progress: 0, file_size: fileSize(file) });
  }

  pause(): void {
    if (this.objects.print_stats!.state !== 'printing') throw new GcodeError('Print is not in progress');
    this.set('print_stats', { state: 'paused' });
    this.set('virtual_sdcard', { is_active: false });
  }

  resume(): void {
    if (this.objects.print_stats!.state !== 'paused') throw new GcodeError('Print is not paused, resume aborted');
    this.set('print_stats', { state: 'printing' });
    this.set('virtual_sdcard', { is_active: true });
  }

  cancel(): void {
    const stats = this.objects.print_stats!;
    if (stats.state !== 'printing' && stats.state !== 'paused') throw new GcodeError('Print is not in progress');
    this.finish('cancelled');
  }

  private finish(status: 'completed' | 'cancelled'): void {
    const stats = this.objects.print_stats!;
    this.set('print_stats', { state: status === 'completed' ? 'complete' : 'cancelled' });
    this.set('virtual_sdcard', { is_active: false });
    const job = {
      job_id: String(this.history.length + 1).padStart(6, '0'),
      filename: stats.filename,
      status,
      start_time: this.now() - Number(stats.total_duration),
      end_time: this.now(),
      total_duration: stats.total_duration,
      print_duration: stats.print_duration,
      filament_used: stats.filament_used,
      metadata: {},
      exists: true,
    };
    this.history.unshift(job);
    this.notify('notify_history_changed', [{ action: 'finished', job }]);
  }

  /** One step of simulated time: heaters move, a running print advances `bytes` and `seconds`. */
  tick(seconds = 1, bytes = 0): void {
    for (const extension of this.extensions) extension.tick();
    for (const [name, fields] of Object.entries(this.objects)) {
      if (typeof fields.temperature === 'number') {
        const past = this.temperatureHistory.get(name) ?? { temperatures: [], targets: [], powers: [] };
        past.temperatures.push(fields.temperature);
        past.targets.push(Number(fields.target ?? 0));
        past.powers.push(Number(fields.power ?? 0));
        this.temperatureHistory.set(name, past);
      }
      if (typeof fields.target !== 'number' || typeof fields.temperature !== 'number') continue;
      const ambient = 21;
      const goal = fields.target > 0 ? fields.target : ambient;
      const delta = Math.max(-HEATER_STEP, Math.min(HEATER_STEP, goal - fields.temperature));
      this.objects[name] = {
        ...fields,
        temperature: Math.round((fields.temperature + delta) * 100) / 100,
        power: fields.target > 0 && delta > 0 ? 1 : fields.target > 0 ? 0.3 : 0,
        ...(name.startsWith('extruder') ? { can_extrude: fields.temperature + delta >= 170 } : {}),
      };
    }
    const stats = this.objects.print_stats!;
    if (stats.state === 'printing') {
      const card = this.objects.virtual_sdcard!;
      const size = Number(card.file_size) || 1;
      const position = Math.min(size, Number(card.file_position) + bytes);
      this.objects.virtual_sdcard = { ...card, file_position: position, progress: position / size };
      this.objects.print_stats = {
        ...stats,
        print_duration: Number(stats.print_duration) + seconds,
        total_duration: Number(stats.total_duration) + seconds,
      };
      if (position >= size) {
        this.changed();
        this.finish('completed');
        return;
      }
    }
    this.changed();
  }

  /** Adds a file of `size` bytes whose content `make` builds on the first read (large files). */
  putLazyFile(root: string, path: string, size: number, make: () => Buffer): void {
    let built: Buffer | null = null;
    const file: GcodeFile = {
      size,
      modified: this.now(),
      get content() {
        built ??= make();
        return built;
      },
    };
    this.files.set(`${root}/${path}`, file);
    this.notify('notify_filelist_changed', [{ action: 'create_file', item: { root, path, size } }]);
  }

  /** Adds or replaces a file under `root` ("gcodes" or "config"). */
  putFile(root: string, path: string, content: Buffer | string): void {
    this.files.set(`${root}/${path}`, { content: Buffer.from(content), modified: this.now() });
    this.notify('notify_filelist_changed', [{ action: 'create_file', item: { root, path, size: Buffer.byteLength(content) } }]);
  }
}
