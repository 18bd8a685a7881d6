// The objects the printer page subscribes to: a fixed set plus every
// classified object the printer lists.
import { isExtruder, isFan, isFilamentSensor, isGenericHeater, isLed, isOutputPin, isTemperatureSensor, outputPinPwmOf, standardFilamentSensorNames } from './klipperObjects';
import type { ObjectFields } from './socket';

const FIXED = [
  'webhooks',
  'print_stats',
  'virtual_sdcard',
  'toolhead',
  'extruder',
  'extruder1',
  'heater_bed',
  'heater_generic Active_Chamber',
  'heater_generic Drying_Chamber_1',
  'heater_generic Drying_Chamber_2',
  'temperature_sensor bed_glass',
  'gcode_move',
  'save_variables',
  ...standardFilamentSensorNames,
];

const CLASSES = [isFan, isOutputPin, isLed, isTemperatureSensor, isFilamentSensor, isExtruder, isGenericHeater];

/** All fields of the fixed objects and of the listed ones (null when listing failed). */
export function subscriptionObjects(listed: readonly string[] | null): ObjectFields {
  const names = [...FIXED, ...(listed ?? []).filter((name) => CLASSES.some((test) => test(name)))];
  return Object.fromEntries(names.map((name) => [name, null]));
}

/** Output pin names to PWM from a "configfile" query answer. */
export function outputPinPwmFromQuery(answer: unknown): Record<string, boolean> {
  const status = (answer as { status?: { configfile?: { settings?: unknown } } } | null)?.status;
  return outputPinPwmOf(status?.configfile?.settings);
}
