// Rules of the auxiliary hardware widgets: power device types, retraction
// input and per-pin PWM flags.
import type { OutputPin } from '../../services/printers/moonraker/klipperObjects';
import type { Retraction } from '../../services/printers/moonraker/gcode';

const POWER_TYPES: Record<string, string> = {
  gpio: 'GPIO',
  klipper_device: 'Klipper',
  tplink_smartplug: 'TP-Link',
  tasmota: 'Tasmota',
  shelly: 'Shelly',
  homeseer: 'HomeSeer',
  homeassistant: 'Home Assistant',
  loxonev1: 'Loxone',
  rf: 'RF',
  mqtt: 'MQTT',
};
export const powerTypeName = (type: string) => POWER_TYPES[type] ?? type;

export interface PowerDevice {
  device: string;
  status: 'on' | 'off';
  type: string;
  lockedWhilePrinting: boolean;
}

export function powerDevicesOf(result: unknown): PowerDevice[] {
  const list = typeof result === 'object' && result !== null && Array.isArray((result as { devices?: unknown }).devices) ? (result as { devices: unknown[] }).devices : [];
  return list.flatMap((item) => {
    if (typeof item !== 'object' || item === null) return [];
    const { device, status, type, locked_while_printing } = item as Record<string, unknown>;
    if (typeof device !== 'string') return [];
    return [{ device, status: status === 'on' ? 'on' : 'off', type: typeof type === 'string' ? type : '', lockedWhilePrinting: locked_while_printing === true }];
  });
}

export const RETRACTION_FIELDS = ['retractLength', 'retractSpeed', 'unretractExtraLength', 'unretractSpeed'] as const;
export type RetractionField = (typeof RETRACTION_FIELDS)[number];

/** The typed values that are finite numbers of 0 or more (comma as decimal point). */
export function retractionInput(texts: Record<RetractionField, string>): Retraction {
  const values: Retraction = {};
  for (const field of RETRACTION_FIELDS) {
    const text = texts[field].trim().replace(',', '.');
    const value = text === '' ? Number.NaN : Number(text);
    if (Number.isFinite(value) && value >= 0) values[field] = value;
  }
  return values;
}

/** The pin with the connection's PWM flag, looked up by its lower-cased label, when known. */
export const withPwmFlag = (pin: OutputPin, flags: Record<string, boolean>): OutputPin =>
  pin.label.toLowerCase() in flags ? { ...pin, pwm: flags[pin.label.toLowerCase()]! } : pin;
