// Klipper object names, their classes and the printer status record built
// from a full query and merged with pushed partial updates.

import { heaterOf, klippyStateName, type KlippyState, type KlippyStateName } from '../status';
import { isObj, num, numOrNull, text, type Obj } from './fields';

export const INITIAL_KLIPPY_STATE: KlippyState = { state: 'startup', message: '' };

const afterSpace = (name: string): string => name.slice(name.indexOf(' ') + 1);

export function klippyStateOfServerInfo(info: unknown): KlippyState | null {
  if (!isObj(info)) return null;
  if (info.klippy_connected === false) return { state: 'disconnected', message: '' };
  const state = klippyStateName(info.klippy_state);
  return state ? { state, message: '' } : null;
}

const NOTIFICATION_STATES: Record<string, KlippyStateName> = {
  notify_klippy_ready: 'ready',
  notify_klippy_shutdown: 'shutdown',
  notify_klippy_disconnected: 'disconnected',
};

export function klippyStateOfNotification(method: string): KlippyStateName | null {
  return NOTIFICATION_STATES[method] ?? null;
}

export const isKlippyFault = (state: KlippyStateName): boolean => state === 'shutdown' || state === 'error';

// Classes ------------------------------------------------------------------

export type FanKind = 'part' | 'generic' | 'heater' | 'controller';
export interface Fan {
  name: string;
  label: string;
  kind: FanKind;
  speed: number;
  controllable: boolean;
  rpm: number | null;
}
export interface TemperatureSensor {
  name: string;
  label: string;
  kind: 'temperature_fan' | 'sensor';
  temperature: number;
  target: number | null;
  speed: number | null;
  measuredMinTemp: number | null;
  measuredMaxTemp: number | null;
}
export interface OutputPin {
  name: string;
  label: string;
  pwm: boolean;
  value: number;
}
export interface Led {
  name: string;
  label: string;
  hasWhite: boolean;
  r: number;
  g: number;
  b: number;
  w: number;
}
export interface FilamentSensor {
  name: string;
  enabled: boolean;
  filamentDetected: boolean;
}
export type GenericHeaterKind = 'dryer' | 'chamber' | 'other';
export interface HeaterReading {
  temperature: number;
  target: number;
  power: number;
  canExtrude?: boolean;
}
export interface GenericHeater extends HeaterReading {
  name: string;
  label: string;
  kind: GenericHeaterKind;
}

const FAN_PREFIXES: [string, FanKind][] = [
  ['fan_generic ', 'generic'],
  ['heater_fan ', 'heater'],
  ['controller_fan ', 'controller'],
];

function fanKind(name: string): FanKind | null {
  if (name === 'fan') return 'part';
  return FAN_PREFIXES.find(([prefix]) => name.startsWith(prefix))?.[1] ?? null;
}

export const isFan = (name: string): boolean => fanKind(name) !== null;
export const isTemperatureSensor = (name: string): boolean => name.startsWith('temperature_sensor ') || name.startsWith('temperature_fan ');
export const isOutputPin = (name: string): boolean => name.startsWith('output_pin ');
export const isLed = (name: string): boolean => ['led ', 'neopixel ', 'dotstar '].some((prefix) => name.startsWith(prefix));
const FILAMENT_PREFIXES = ['filament_switch_sensor ', 'filament_motion_sensor '];
export const isFilamentSensor = (name: string): boolean => FILAMENT_PREFIXES.some((prefix) => name.startsWith(prefix));
export const isExtruder = (name: string): boolean => /^extruder\d*$/.test(name);
export const isGenericHeater = (name: string): boolean => name.startsWith('heater_generic ') && name.length > 'heater_generic '.length;

export const filamentSensorName = (name: string): string => name.slice(name.indexOf(' ') + 1);

export const standardFilamentSensorNames: readonly string[] = Array.from({ length: 10 }, (_, index) => FILAMENT_PREFIXES.map((prefix) => `${prefix}FS${index + 1}`)).flat();

const extruderNumber = (name: string): number => Number(name.slice('extruder'.length) || 0);
export const extruderNames = (names: readonly string[]): string[] => names.filter(isExtruder).sort((a, b) => extruderNumber(a) - extruderNumber(b));

export function fanOf(name: string, object: Obj): Fan {
  const kind = fanKind(name) ?? 'generic';
  return {
    name,
    label: name === 'fan' ? 'Part Cooling' : afterSpace(name),
    kind,
    speed: num(object.speed, 0),
    controllable: kind === 'part' || kind === 'generic',
    rpm: numOrNull(object.rpm),
  };
}

export function temperatureSensorOf(name: string, object: Obj): TemperatureSensor {
  const isFanSensor = name.startsWith('temperature_fan ');
  return {
    name,
    label: afterSpace(name),
    kind: isFanSensor ? 'temperature_fan' : 'sensor',
    temperature: num(object.temperature, 0),
    target: isFanSensor ? numOrNull(object.target) : null,
    speed: isFanSensor ? numOrNull(object.speed) : null,
    measuredMinTemp: numOrNull(object.measured_min_temp),
    measuredMaxTemp: numOrNull(object.measured_max_temp),
  };
}

export const outputPinOf = (name: string, object: Obj): OutputPin => ({ name, label: afterSpace(name), pwm: false, value: num(object.value, 0) });

export function ledOf(name: string, object: Obj): Led | null {
  const first = Array.isArray(object.color_data) ? object.color_data[0] : null;
  if (!Array.isArray(first) || first.length < 3) return null;
  return { name, label: afterSpace(name), hasWhite: first.length >= 4, r: num(first[0], 0), g: num(first[1], 0), b: num(first[2], 0), w: num(first[3], 0) };
}

export function filamentSensorOf(name: string, object: Obj): FilamentSensor {
  const detected = typeof object.filament_detected === 'boolean' ? object.filament_detected : object.filament_present;
  return { name: filamentSensorName(name), enabled: typeof object.enabled === 'boolean' ? object.enabled : true, filamentDetected: detected === true };
}

export function genericHeaterKind(label: string): GenericHeaterKind {
  const words = label.toLowerCase().replace(/[_-]+/g, ' ');
  if (words.includes('dry') || words.includes('box')) return 'dryer';
  if (words.includes('chamber') || words.includes('enclosure')) return 'chamber';
  return 'other';
}

/** A heater's reading; null without a temperature. */
export function heaterReadingOf(object: unknown): HeaterReading | null {
  const heater = heaterOf(object);
  if (heater?.temperature === undefined) return null;
  const reading: HeaterReading = { temperature: heater.temperature, target: heater.target ?? 0, power: heater.power ?? 0 };
  if (heater.canExtrude !== undefined) reading.canExtrude = heater.canExtrude;
  return reading;
}

export function genericHeaterOf(name: string, object: unknown): GenericHeater {
  const label = name.slice('heater_generic '.length);
  const heater = heaterOf(object) ?? {};
  return { name, label, kind: genericHeaterKind(label), temperature: heater.temperature ?? 0, target: heater.target ?? 0, power: heater.power ?? 0 };
}

/** Each configuration section "output_pin <name>": the name to whether it is PWM. */
export function outputPinPwmOf(settings: unknown): Record<string, boolean> {
  const result: Record<string, boolean> = {};
  if (!isObj(settings)) return result;
  for (const [section, value] of Object.entries(settings)) if (section.startsWith('output_pin ')) result[afterSpace(section)] = isObj(value) && Boolean(value.pwm);
  return result;
}

// Chamber roles --------------------------------------------------------------

export type ChamberRole = 'heaterChamber' | 'dryingChamber1' | 'dryingChamber2';
export type ChamberRoles = Record<ChamberRole, GenericHeater | null>;

const byLabel = (a: { label: string }, b: { label: string }) => a.label.localeCompare(b.label, undefined, { numeric: true });

export function chamberRoles(heaters: readonly GenericHeater[]): ChamberRoles {
  const chambers = heaters.filter((heater) => heater.kind === 'chamber').sort(byLabel);
  const dryers = heaters.filter((heater) => heater.kind === 'dryer').sort(byLabel);
  return { heaterChamber: chambers[0] ?? null, dryingChamber1: dryers[0] ?? null, dryingChamber2: dryers[1] ?? null };
}

/** Roles from object names alone: the role to the heater's object name. */
export function chamberRoleNames(names: readonly string[]): Record<ChamberRole, string | null> {
  const roles = chamberRoles(names.filter(isGenericHeater).map((name) => genericHeaterOf(name, {})));
  return {
    heaterChamber: roles.heaterChamber?.name ?? null,
    dryingChamber1: roles.dryingChamber1?.name ?? null,
    dryingChamber2: roles.dryingChamber2?.name ?? null,
  };
}

// Colours --------------------------------------------------------------------

export function toHexColour(r: number, g: number, b: number): string {
  const byte = (value: number) => Math.round(Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0)) * 255);
  return `#${[r, g, b].map((value) => byte(value).toString(16).padStart(2, '0')).join('')}`;
}

export function fromHexColour(colour: string): { r: number; g: number; b: number } {
  const match = /^#?([0-9a-f]{6})$/i.exec(colour);
  if (!match) return { r: 0, g: 0, b: 0 };
  const value = parseInt(match[1]!, 16);
  return { r: ((value >> 16) & 255) / 255, g: ((value >> 8) & 255) / 255, b: (value & 255) / 255 };
}

// Webcams --------------------------------------------------------------------

export interface Webcam {
  name: string;
  location: string;
  service: string;
  streamUrl: string;
  snapshotUrl: string;
  targetFps: number;
  flipHorizontal: boolean;
  flipVertical: boolean;
  rotation: number;
  aspectRatio: string;
  enabled: boolean;
}

export function webcamOf(entry: unknown): Webcam {
  const item = isObj(entry) ? entry : {};
  return {
    name: text(item.name),
    location: text(item.location),
    service: text(item.service),
    streamUrl: text(item.stream_url),
    snapshotUrl: text(item.snapshot_url),
    targetFps: num(item.target_fps, 0),
    flipHorizontal: item.flip_horizontal === true,
    flipVertical: item.flip_vertical === true,
    rotation: num(item.rotation, 0),
    aspectRatio: text(item.aspect_ratio),
    enabled: item.enabled !== false,
  };
}

export const webcamToMoonraker = (webcam: Webcam): Obj => ({
  name: webcam.name,
  location: webcam.location,
  service: webcam.service,
  stream_url: webcam.streamUrl,
  snapshot_url: webcam.snapshotUrl,
  target_fps: webcam.targetFps,
  flip_horizontal: webcam.flipHorizontal,
  flip_vertical: webcam.flipVertical,
  rotation: webcam.rotation,
  aspect_ratio: webcam.aspectRatio,
  enabled: webcam.enabled,
});
