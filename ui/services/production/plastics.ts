// Material colours, temperature helpers and the column rules of the
// material preset views.

import { MATERIALS } from '../../styles/palette';

export const REACHED_COLOUR = MATERIALS.reached;

export const materialColour = (material: string) => MATERIALS.byName[material.toUpperCase()] ?? MATERIALS.unknown;

export function isTargetReached(current: number, target: number | null): boolean {
  return target !== null && target > 0 && Math.abs(current - target) <= 2;
}

export function splitTemperature(value: number): { whole: string; tenths: string | null } {
  if (!Number.isFinite(value)) return { whole: '—', tenths: null };
  const [whole, tenths] = value.toFixed(1).split('.');
  return { whole, tenths };
}

export function fitColumns(width: number, itemWidth: number, gap: number): number {
  return Math.max(1, Math.floor((width + gap) / (itemWidth + gap)));
}

/** The fewest columns that keep the row count of `min(count, maxColumns)` columns. */
export function balancedColumns(count: number, maxColumns: number): number {
  const s = Math.min(count, Math.max(1, maxColumns));
  if (s <= 1) return 1;
  const rows = Math.ceil(count / s);
  for (let r = 1; r < s; r += 1) if (Math.ceil(count / r) === rows) return r;
  return s;
}
