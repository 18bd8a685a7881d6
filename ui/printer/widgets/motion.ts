// Rules of the motion panel: typed coordinates, jog hints, speeds and limits.
import { formatNumber } from '../../kit/format';
import { isObj } from '../../services/printers/moonraker/fields';

export const STEPS = [0.1, 1, 10, 50] as const;
export const DEFAULT_STEP = 10;
export const Z_SPEED = 600;
export const XY_SPEED = 3000;
export const Z_ADJUSTMENTS = [-0.1, -0.05, -0.01, 0.01, 0.05, 0.1] as const;

/** Commas become points; digits and one point kept, a leading minus; 4 integer and 3 decimal digits at most. */
export function sanitisePosition(text: string): string {
  const negative = text.trim().startsWith('-');
  const cleaned = text.replace(/,/g, '.').replace(/[^\d.]/g, '');
  const [whole = '', ...rest] = cleaned.split('.');
  const decimals = rest.join('').slice(0, 3);
  return `${negative ? '-' : ''}${whole.slice(0, 4)}${cleaned.includes('.') ? `.${decimals}` : ''}`;
}

export function positionValue(text: string): number | null {
  const value = Number(sanitisePosition(text));
  return sanitisePosition(text).replace(/[-.]/g, '') === '' || !Number.isFinite(value) ? null : value;
}

export const axisSpeed = (axis: 'x' | 'y' | 'z') => (axis === 'z' ? Z_SPEED : XY_SPEED);

/** "X +10 mm" style hint of a jog button. */
export const jogHint = (axis: string, distance: number, mm: string) => `${axis.toUpperCase()} ${distance > 0 ? '+' : ''}${distance} ${mm}`;

export const zOffsetText = (z: number, language: string) => `${z > 0 ? '+' : z < 0 ? '−' : ''}${formatNumber(Math.abs(z), 3, language)}`;

export interface Limits {
  velocity: number;
  accel: number;
  squareCornerVelocity: number;
  accelToDecel: number;
}

const positive = (value: unknown): number | null => {
  const number = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : Number.NaN;
  return Number.isFinite(number) && number > 0 ? number : null;
};

/** Slider maxima from the `printer` section, falling back to the current limits. */
export function limitMaxima(settings: unknown, current: Limits): Limits {
  const printer = isObj(settings) && isObj(settings.printer) ? settings.printer : null;
  if (!printer) return { velocity: 500, accel: 10000, squareCornerVelocity: 20, accelToDecel: 10000 };
  const maxAccel = positive(printer.max_accel);
  return {
    velocity: positive(printer.max_velocity) ?? positive(current.velocity) ?? 500,
    accel: maxAccel ?? positive(current.accel) ?? 10000,
    squareCornerVelocity: positive(printer.square_corner_velocity) ?? 20,
    accelToDecel: positive(printer.max_accel_to_decel) ?? maxAccel ?? positive(current.accel) ?? 10000,
  };
}

export const sliderText = (value: number, step: number, language: string) => (step < 1 ? formatNumber(value, 1, language) : String(Math.round(value)));
