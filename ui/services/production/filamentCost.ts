// Filament cost: grams of a filament length, the cost of grams at a price per
// kilogram, the price kept on this computer (with the window event that
// announces a change), and the test for a cost that no attempt weighed.

export const GRAMS_PER_MM = 0.00298;
export const FILAMENT_PRICE_KEY = 'filament-price-per-kg';
export const FILAMENT_PRICE_EVENT = 'filament-price-changed';

/** The price of `grams` at `pricePerKg`, null without a price. */
export const filamentCost = (grams: number, pricePerKg: number | null) => (pricePerKg ? (grams / 1000) * pricePerKg : null);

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

/** True when every attempt of the set reported no weight, so its cost is unknown rather than a sum. */
export function costWithoutWeight(attempts: unknown, unmeasured: unknown): boolean {
  return typeof attempts === 'number' && attempts > 0 && typeof unmeasured === 'number' && unmeasured >= attempts;
}
