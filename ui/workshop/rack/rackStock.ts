// The stock the rack shows: in-stock spools in inventory order, at most as
// many as the rack holds, and the fold of each inventory read into it.
import { spoolLook, type SpoolLook } from '../../services/printers/spoolLook';
import type { Spool } from '../../services/production/inventoryApi';
import { compareSpools } from '../../services/production/inventoryRules';
import { spoolNumber } from '../../services/production/spoolNumber';
import { httpStatusOf, Unavailable } from '../../services/hub/errors';
import { RACK_CAPACITY } from './rackLayout';

export interface RackSpool {
  code: string;
  title: string;
  material: string;
  number: number | null;
  remainingG: number;
  look: SpoolLook;
}

export interface RackStock {
  spools: RackSpool[];
  total: number;
  totalGrams: number;
}

const grams = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : 0);

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The rack's stock, or null when no spool is in stock. Records without a code are left out; missing texts read as empty. */
export function rackStockOf(spools: readonly Spool[]): RackStock | null {
  const inStock = spools
    .filter((s) => typeof s?.code === 'string' && s.code !== '' && s.state === 'in_stock' && !s.depleted)
    .map((s) => ({ ...s, manufacturer: text(s.manufacturer), name: text(s.name), material: text(s.material) }))
    .sort(compareSpools);
  if (inStock.length === 0) return null;
  return {
    spools: inStock.slice(0, RACK_CAPACITY).map((s) => ({
      code: s.code,
      title: [s.manufacturer, s.name].filter((part) => typeof part === 'string' && part !== '').join(' '),
      material: s.material,
      number: spoolNumber(s),
      remainingG: grams(s.remaining_g),
      look: spoolLook(s),
    })),
    total: inStock.length,
    totalGrams: inStock.reduce((sum, s) => sum + grams(s.remaining_g), 0),
  };
}

const sameSpool = (a: RackSpool, b: RackSpool) =>
  a.code === b.code &&
  a.title === b.title &&
  a.material === b.material &&
  a.number === b.number &&
  a.remainingG === b.remainingG &&
  a.look.fill === b.look.fill &&
  a.look.color === b.look.color &&
  a.look.scale === b.look.scale &&
  a.look.isLow === b.look.isLow &&
  a.look.isEmpty === b.look.isEmpty &&
  a.look.isWrittenOff === b.look.isWrittenOff;

export function sameStock(a: RackStock | null, b: RackStock | null): boolean {
  if (a === null || b === null) return a === b;
  return a.total === b.total && a.totalGrams === b.totalGrams && a.spools.length === b.spools.length && a.spools.every((s, i) => sameSpool(s, b.spools[i]!));
}

export type RackRead = { kind: 'answer'; spools: Spool[] | Unavailable } | { kind: 'failed'; error: unknown };

/** The stock after a read: an equal stock keeps the current object; unavailable keeps it; 403 clears it. */
export function foldRackStock(current: RackStock | null, read: RackRead): RackStock | null {
  if (read.kind === 'failed') return httpStatusOf(read.error) === 403 ? null : current;
  if (read.spools === Unavailable) return current;
  const next = rackStockOf(read.spools);
  return sameStock(current, next) ? current : next;
}
