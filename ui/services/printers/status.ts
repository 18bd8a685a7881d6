// The one reader of Moonraker's status objects: `print_stats`,
// `display_status`, `virtual_sdcard`, `webhooks`, `toolhead`, `gcode_move` and
// every heater. A query answer's `status`, or one update the socket pushes,
// becomes typed objects: an object only when the answer carries one, a field
// only when it is there with its expected type, so a missing field and a field
// of an odd type read alike. Each screen takes what it shows from these and
// fills in its own defaults.
import { isObj, type Obj } from './moonraker/fields';

const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const string = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const boolean = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined);
/** A list of numbers, each entry undefined when it is not one. */
const numbers = (value: unknown): (number | undefined)[] | undefined => (Array.isArray(value) ? value.map(finite) : undefined);

/** The object with its undefined fields left out, so a present key means a present value. */
function present<T extends object>(object: T): T {
  return Object.fromEntries(Object.entries(object).filter(([, value]) => value !== undefined)) as T;
}

export interface PrintStats {
  state?: string;
  filename?: string;
  message?: string;
  printDuration?: number;
  totalDuration?: number;
  filamentUsed?: number;
  /** From `info`: the slicer's layer numbers. */
  currentLayer?: number;
  totalLayer?: number;
}

export function printStatsOf(value: unknown): PrintStats | undefined {
  if (!isObj(value)) return undefined;
  const info = isObj(value.info) ? value.info : {};
  return present({
    state: string(value.state),
    filename: string(value.filename),
    message: string(value.message),
    printDuration: finite(value.print_duration),
    totalDuration: finite(value.total_duration),
    filamentUsed: finite(value.filament_used),
    currentLayer: finite(info.current_layer),
    totalLayer: finite(info.total_layer),
  });
}

export interface DisplayStatus {
  progress?: number;
  message?: string;
}

export function displayStatusOf(value: unknown): DisplayStatus | undefined {
  if (!isObj(value)) return undefined;
  return present({ progress: finite(value.progress), message: string(value.message) });
}

export interface VirtualSdcard {
  /** Null once Klipper has no file loaded. */
  filePath?: string | null;
  progress?: number;
  isActive?: boolean;
  filePosition?: number;
  fileSize?: number;
}

export function virtualSdcardOf(value: unknown): VirtualSdcard | undefined {
  if (!isObj(value)) return undefined;
  return present({
    filePath: value.file_path === null ? null : string(value.file_path),
    progress: finite(value.progress),
    isActive: boolean(value.is_active),
    filePosition: finite(value.file_position),
    fileSize: finite(value.file_size),
  });
}

export interface Webhooks {
  /** Klipper's state as sent, not normalised (see `klippyStateOf`). */
  state?: string;
  stateMessage?: string;
}

export function webhooksOf(value: unknown): Webhooks | undefined {
  if (!isObj(value)) return undefined;
  return present({ state: string(value.state), stateMessage: string(value.state_message) });
}

export interface Heater {
  temperature?: number;
  target?: number;
  power?: number;
  canExtrude?: boolean;
}

export function heaterOf(value: unknown): Heater | undefined {
  if (!isObj(value)) return undefined;
  return present({ temperature: finite(value.temperature), target: finite(value.target), power: finite(value.power), canExtrude: boolean(value.can_extrude) });
}

export interface Toolhead {
  position?: (number | undefined)[];
  homedAxes?: string;
  extruder?: string;
  maxVelocity?: number;
  maxAccel?: number;
  squareCornerVelocity?: number;
  maxAccelToDecel?: number;
  printTime?: number;
  estimatedPrintTime?: number;
  axisMinimum?: (number | undefined)[];
  axisMaximum?: (number | undefined)[];
}

export function toolheadOf(value: unknown): Toolhead | undefined {
  if (!isObj(value)) return undefined;
  return present({
    position: numbers(value.position),
    homedAxes: string(value.homed_axes),
    extruder: string(value.extruder),
    maxVelocity: finite(value.max_velocity),
    maxAccel: finite(value.max_accel),
    squareCornerVelocity: finite(value.square_corner_velocity),
    maxAccelToDecel: finite(value.max_accel_to_decel),
    printTime: finite(value.print_time),
    estimatedPrintTime: finite(value.estimated_print_time),
    axisMinimum: numbers(value.axis_minimum),
    axisMaximum: numbers(value.axis_maximum),
  });
}

export interface GcodeMove {
  speed?: number;
  speedFactor?: number;
  extrudeFactor?: number;
  homingOrigin?: (number | undefined)[];
}

export function gcodeMoveOf(value: unknown): GcodeMove | undefined {
  if (!isObj(value)) return undefined;
  return present({
    speed: finite(value.speed),
    speedFactor: finite(value.speed_factor),
    extrudeFactor: finite(value.extrude_factor),
    homingOrigin: numbers(value.homing_origin),
  });
}

/** Objects read as heaters: the extruders, the bed, generic heaters and the bed-glass sensor. */
export const isHeaterObject = (name: string): boolean => /^(extruder\d*|heater_bed|heater_generic .+|temperature_sensor bed_glass)$/.test(name);

export interface StatusObjects {
  printStats?: PrintStats;
  displayStatus?: DisplayStatus;
  virtualSdcard?: VirtualSdcard;
  webhooks?: Webhooks;
  toolhead?: Toolhead;
  gcodeMove?: GcodeMove;
  /** Every heater object the status carries, by its name. */
  heaters: Record<string, Heater>;
}

/** The objects of a status (all of them, or one pushed update's). */
export function readStatus(status: unknown): StatusObjects {
  const source: Obj = isObj(status) ? status : {};
  const heaters: Record<string, Heater> = {};
  for (const [name, value] of Object.entries(source)) {
    const heater = isHeaterObject(name) ? heaterOf(value) : undefined;
    if (heater) heaters[name] = heater;
  }
  return present({
    printStats: printStatsOf(source.print_stats),
    displayStatus: displayStatusOf(source.display_status),
    virtualSdcard: virtualSdcardOf(source.virtual_sdcard),
    webhooks: webhooksOf(source.webhooks),
    toolhead: toolheadOf(source.toolhead),
    gcodeMove: gcodeMoveOf(source.gcode_move),
    heaters,
  });
}

export type KlippyStateName = 'ready' | 'startup' | 'shutdown' | 'error' | 'disconnected';
export interface KlippyState {
  state: KlippyStateName;
  message: string;
}

const KLIPPY_STATES: readonly KlippyStateName[] = ['ready', 'startup', 'shutdown', 'error', 'disconnected'];

/** One of the five Klipper states, trimmed and lower-cased, or null. */
export function klippyStateName(value: unknown): KlippyStateName | null {
  const state = typeof value === 'string' ? value.trim().toLowerCase() : '';
  return (KLIPPY_STATES as readonly string[]).includes(state) ? (state as KlippyStateName) : null;
}

/** Klippy state of a `webhooks` object or a "/printer/info" answer. */
export function klippyStateOf(source: unknown): KlippyState | null {
  const webhooks = webhooksOf(source);
  const state = klippyStateName(webhooks?.state);
  if (!state) return null;
  return { state, message: state !== 'ready' ? (webhooks?.stateMessage ?? '') : '' };
}
