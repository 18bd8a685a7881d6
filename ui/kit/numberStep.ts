// Step and width rules of the kit's number input.

export interface StepLimits {
  step?: number | string;
  min?: number | string;
  max?: number | string;
}

const asNumber = (value: number | string | undefined): number | null => {
  if (value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

/** The value after one step up (+1) or down (-1), capped by the limits. */
export function stepValue(text: string, direction: 1 | -1, limits: StepLimits): number {
  const current = asNumber(text) ?? 0;
  const step = asNumber(limits.step) ?? 1;
  let next = current + direction * step;
  const max = asNumber(limits.max);
  const min = asNumber(limits.min);
  if (max !== null && next > max) next = max;
  if (min !== null && next < min) next = min;
  return next;
}

export type InputSize = 'sm' | 'md' | 'lg';

const WIDTH: Record<InputSize, { k: number; base: number; minimum: number }> = {
  sm: { k: 6, base: 52, minimum: 95 },
  md: { k: 7, base: 60, minimum: 110 },
  lg: { k: 8, base: 76, minimum: 130 },
};

/** Frame width of a number input from the measured text width and its length. */
export function numberFrameWidth(size: InputSize, measured: number, characters: number): number {
  const { k, base, minimum } = WIDTH[size];
  return Math.max(measured + characters * k + base, minimum);
}

/** Writes through the native setter and fires "input", so controlled forms see the change. */
export function setNativeValue(input: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
  setter?.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}
