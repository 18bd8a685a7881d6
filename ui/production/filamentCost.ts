// Filament length to grams, costs, the stored price per kilogram, and the
// test for a cost that no attempt weighed.

export const PRICE_KEY = 'filament-price-per-kg';
export const PRICE_EVENT = 'filament-price-changed';
const GRAMS_PER_MM = 0.00298;

export function gramsFromLength(mm: number | null | undefined): number {
  return typeof mm === 'number' && mm >= 0 ? mm * GRAMS_PER_MM : 0;
}

export function filamentCost(grams: number | null | undefined, pricePerKg: number | null | undefined): number {
  if (typeof grams !== 'number' || typeof pricePerKg !== 'number' || grams < 0 || pricePerKg < 0) return 0;
  return (grams / 1000) * pricePerKg;
}

export function parsePricePerKg(value: string | number | null | undefined): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function getPricePerKg(): number | null {
  try {
    return parsePricePerKg(window.localStorage.getItem(PRICE_KEY));
  } catch {
    return null;
  }
}

export function setPricePerKg(price: number | null): void {
  if (price === null || !(price > 0)) window.localStorage.removeItem(PRICE_KEY);
  else window.localStorage.setItem(PRICE_KEY, String(price));
  window.dispatchEvent(new Event(PRICE_EVENT));
}

/** True when every attempt of the set reported no weight, so its cost is unknown rather than a sum. */
export function costWithoutWeight(attempts: unknown, unmeasured: unknown): boolean {
  return typeof attempts === 'number' && attempts > 0 && typeof unmeasured === 'number' && unmeasured >= attempts;
}
