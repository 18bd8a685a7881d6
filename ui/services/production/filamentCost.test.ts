// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { FILAMENT_PRICE_EVENT, readFilamentPrice, setFilamentPrice } from './filamentCost';

describe('the stored filament price', () => {
  it('stores a positive price and removes anything else, telling listeners', () => {
    const heard = vi.fn();
    window.addEventListener(FILAMENT_PRICE_EVENT, heard);
    setFilamentPrice(1500);
    expect(readFilamentPrice()).toBe(1500);
    setFilamentPrice(null);
    expect(readFilamentPrice()).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener(FILAMENT_PRICE_EVENT, heard);
  });
});
