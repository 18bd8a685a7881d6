// The low-stock thresholds editor's check: rows of material and kilograms.
import type { Threshold } from '../services/production/inventoryApi';
import { parseDecimal } from '../services/production/inventoryRules';

export interface ThresholdRow {
  material: string;
  minKg: string;
}

export type ThresholdCheck = { ok: true; thresholds: Threshold[] } | { ok: false; row: number; problem: 'material' | 'threshold' | 'duplicate' };

export const rowsOf = (thresholds: Threshold[]): ThresholdRow[] => thresholds.map((t) => ({ material: t.material, minKg: String(t.min_grams / 1000) }));

export function checkThresholds(rows: ThresholdRow[]): ThresholdCheck {
  const thresholds: Threshold[] = [];
  for (const [index, row] of rows.entries()) {
    const material = row.material.trim();
    if (material === '' || material.length > 64) return { ok: false, row: index + 1, problem: 'material' };
    const kg = parseDecimal(row.minKg);
    const grams = kg === null ? null : Math.round(kg * 1000);
    if (grams === null || grams > 1_000_000) return { ok: false, row: index + 1, problem: 'threshold' };
    if (thresholds.some((t) => t.material === material)) return { ok: false, row: index + 1, problem: 'duplicate' };
    thresholds.push({ material, min_grams: grams });
  }
  return { ok: true, thresholds };
}
