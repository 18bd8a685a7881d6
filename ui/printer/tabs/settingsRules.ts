// Commands of the printer settings tab and the stored filament price.

const decimal = (text: string) => {
  const value = text.trim().replace(',', '.');
  return value === '' ? Number.NaN : Number(value);
};

/** "SET_PRESSURE_ADVANCE …", or null when the advance is not a number of 0 or more. */
export function pressureAdvanceCommand(advance: string, smooth: string, extruder: string | null): string | null {
  const value = decimal(advance);
  if (!Number.isFinite(value) || value < 0) return null;
  const smoothValue = decimal(smooth);
  let command = `SET_PRESSURE_ADVANCE ADVANCE=${value}`;
  if (Number.isFinite(smoothValue) && smoothValue >= 0) command += ` SMOOTH_TIME=${smoothValue}`;
  if (extruder) command += ` EXTRUDER=${extruder}`;
  return command;
}

export const digitsOnly = (text: string) => text.replace(/\D/g, '');

/** One SET_VELOCITY_LIMIT per value that is a whole number above 0. */
export function velocityLimitCommands(velocity: string, accel: string): string[] {
  const commands: string[] = [];
  const positive = (text: string) => /^\d+$/.test(text) && Number(text) > 0;
  if (positive(velocity)) commands.push(`SET_VELOCITY_LIMIT VELOCITY=${Number(velocity)}`);
  if (positive(accel)) commands.push(`SET_VELOCITY_LIMIT ACCEL=${Number(accel)}`);
  return commands;
}

export const FILAMENT_PRICE_KEY = 'filament-price-per-kg';
export const FILAMENT_PRICE_EVENT = 'filament-price-changed';

export function readFilamentPrice(): number | null {
  try {
    const value = Number(localStorage.getItem(FILAMENT_PRICE_KEY));
    return Number.isFinite(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

/** A price above 0 is stored, anything else removes it; listeners are told either way. */
export function setFilamentPrice(price: number | null): void {
  try {
    if (price !== null && Number.isFinite(price) && price > 0) localStorage.setItem(FILAMENT_PRICE_KEY, String(price));
    else localStorage.removeItem(FILAMENT_PRICE_KEY);
  } catch {
    // the price is not kept
  }
  window.dispatchEvent(new Event(FILAMENT_PRICE_EVENT));
}
