// Rules of the filament inventory: batch drafts and their checks, the list
// filter, sort and grouping, low stock, masses, weighing and server times.
import type { BatchBody, Spool, Threshold } from './inventoryApi';
import { formatSpoolCode, spoolNumber } from './spoolNumber';

export interface BatchDraft {
  catalogKey: string | null;
  manufacturer: string;
  name: string;
  material: string;
  materialFamily: string | null;
  colorName: string;
  colorHex: string;
  density: string;
  diameter: string;
  netWeightG: string;
  spoolWeightG: string;
  quantity: string;
  unitPrice: string;
  currency: string;
  receivedAt: string;
  supplier: string;
  document: string;
  location: string;
}

export type BatchField = Exclude<keyof BatchDraft, 'catalogKey' | 'materialFamily'>;

export function emptyBatchDraft(receivedAt: string, currency: string): BatchDraft {
  return {
    catalogKey: null,
    manufacturer: '',
    name: '',
    material: '',
    materialFamily: null,
    colorName: '',
    colorHex: '',
    density: '',
    diameter: '1.75',
    netWeightG: '1000',
    spoolWeightG: '',
    quantity: '1',
    unitPrice: '',
    currency,
    receivedAt,
    supplier: '',
    document: '',
    location: '',
  };
}

/** A decimal typed with a point or a comma; null when it is not digits with an optional fraction. */
export function parseDecimal(text: string): number | null {
  const value = text.trim().replace(',', '.');
  return /^\d+(\.\d+)?$/.test(value) ? Number(value) : null;
}

const HEX = /^#?[0-9a-fA-F]{6}$/;

export function normaliseHex(text: string): string | null {
  const value = text.trim().replace(/^#/, '');
  return /^[0-9a-fA-F]{6}$/.test(value) ? `#${value}` : null;
}

const inRange = (text: string, min: number, max: number, minOpen: boolean) => {
  const value = parseDecimal(text);
  return value !== null && (minOpen ? value > min : value >= min) && value <= max;
};

const TEXT_LIMITS: Partial<Record<BatchField, number>> = { manufacturer: 128, name: 128, material: 64, supplier: 128, document: 128, location: 128, colorName: 64 };

function validDate(text: string): boolean {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return date.getFullYear() === Number(match[1]) && date.getMonth() === Number(match[2]) - 1 && date.getDate() === Number(match[3]);
}

const RULES: [BatchField, (draft: BatchDraft) => boolean][] = [
  ['manufacturer', (d) => d.manufacturer.trim() !== '' && d.manufacturer.trim().length <= 128],
  ['name', (d) => d.name.trim() !== '' && d.name.trim().length <= 128],
  ['material', (d) => d.material.trim() !== '' && d.material.trim().length <= 64],
  ['colorName', (d) => d.colorName.trim().length <= 64],
  ['colorHex', (d) => d.colorHex.trim() === '' || HEX.test(d.colorHex.trim())],
  ['density', (d) => inRange(d.density, 0, 10, true)],
  ['diameter', (d) => inRange(d.diameter, 0, 10, true)],
  ['netWeightG', (d) => inRange(d.netWeightG, 0, 10_000, true)],
  ['spoolWeightG', (d) => d.spoolWeightG.trim() === '' || inRange(d.spoolWeightG, 0, 10_000, false)],
  ['quantity', (d) => /^\d+$/.test(d.quantity.trim()) && Number(d.quantity.trim()) >= 1 && Number(d.quantity.trim()) <= 200],
  ['unitPrice', (d) => /^\d{1,10}([.,]\d{1,2})?$/.test(d.unitPrice.trim())],
  ['currency', (d) => /^[A-Za-z]{3}$/.test(d.currency.trim())],
  ['receivedAt', (d) => validDate(d.receivedAt)],
  ['supplier', (d) => d.supplier.trim().length <= 128],
  ['document', (d) => d.document.trim().length <= 128],
  ['location', (d) => d.location.trim().length <= 128],
];

export function batchProblems(draft: BatchDraft): BatchField[] {
  return RULES.filter(([, ok]) => !ok(draft)).map(([name]) => name);
}

export type BatchCheck = { ok: true; batch: BatchBody } | { ok: false; field: BatchField; maxLength?: number };

function mustParse(name: string, text: string): number {
  const value = parseDecimal(text);
  if (value === null) throw new Error(`batch draft field ${name} passed checks but did not parse`);
  return value;
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function checkBatch(draft: BatchDraft): BatchCheck {
  const [first] = batchProblems(draft);
  if (first) {
    const limit = TEXT_LIMITS[first];
    const tooLong = limit !== undefined && draft[first].trim().length > limit;
    return tooLong ? { ok: false, field: first, maxLength: limit } : { ok: false, field: first };
  }
  const catalogKey = draft.catalogKey !== null && draft.catalogKey.length <= 128 ? draft.catalogKey : null;
  const hex = normaliseHex(draft.colorHex);
  return {
    ok: true,
    batch: {
      received_at: draft.receivedAt,
      currency: draft.currency.trim().toUpperCase(),
      unit_price: draft.unitPrice.trim().replace(',', '.'),
      quantity: Number(draft.quantity.trim()),
      supplier: orNull(draft.supplier),
      document: orNull(draft.document),
      location: orNull(draft.location),
      catalog_key: catalogKey,
      manufacturer: draft.manufacturer.trim(),
      name: draft.name.trim(),
      material: draft.material.trim(),
      material_family: draft.materialFamily,
      color_name: orNull(draft.colorName),
      color_hex: hex === null ? null : hex.toUpperCase(),
      density: mustParse('density', draft.density),
      diameter: mustParse('diameter', draft.diameter),
      net_weight_g: mustParse('netWeightG', draft.netWeightG),
      spool_weight_g: draft.spoolWeightG.trim() === '' ? null : mustParse('spoolWeightG', draft.spoolWeightG),
    },
  };
}

// The list

export const FILTER_STATES = ['active', 'in_stock', 'loaded', 'depleted', 'written_off', 'all'] as const;
export type FilterState = (typeof FILTER_STATES)[number];

export interface SpoolFilter {
  state: FilterState;
  material: string;
  location: string;
  query: string;
}

export const DEFAULT_FILTER: SpoolFilter = { state: 'active', material: '', location: '', query: '' };

const words = (text: string) => text.toLowerCase().split(/\s+/).filter(Boolean);

export function spoolMatches(spool: Spool, query: string, extra: string[] = []): boolean {
  const wanted = words(query);
  if (wanted.length === 0) return true;
  const n = spoolNumber(spool);
  const text = [n === null ? '' : `№ ${n}`, spool.code, formatSpoolCode(spool.code), spool.manufacturer, spool.name, spool.material, spool.color_name ?? '', ...extra]
    .join(' ')
    .toLowerCase();
  return wanted.every((word) => text.includes(word));
}

function stateMatches(spool: Spool, state: FilterState): boolean {
  switch (state) {
    case 'active':
      return spool.state !== 'written_off';
    case 'in_stock':
      return spool.state === 'in_stock' && !spool.depleted;
    case 'loaded':
      return spool.state === 'loaded';
    case 'depleted':
      return spool.state !== 'written_off' && spool.depleted;
    case 'written_off':
      return spool.state === 'written_off';
    default:
      return true;
  }
}

export function compareSpools(a: Spool, b: Spool): number {
  const byText = a.material.localeCompare(b.material) || a.manufacturer.localeCompare(b.manufacturer) || a.name.localeCompare(b.name);
  if (byText !== 0) return byText;
  const na = spoolNumber(a);
  const nb = spoolNumber(b);
  if (na !== nb) {
    if (na === null) return 1;
    if (nb === null) return -1;
    return na - nb;
  }
  return a.code < b.code ? -1 : a.code > b.code ? 1 : 0;
}

export function filterSpools(spools: Spool[], filter: SpoolFilter): Spool[] {
  return spools
    .filter(
      (spool) =>
        stateMatches(spool, filter.state) &&
        (filter.material === '' || spool.material === filter.material) &&
        (filter.location === '' || spool.location === filter.location) &&
        spoolMatches(spool, filter.query, spool.location ? [spool.location] : []),
    )
    .sort(compareSpools);
}

const distinct = (values: (string | null | undefined)[]) =>
  [...new Set(values.filter((v): v is string => typeof v === 'string' && v.trim() !== ''))].sort((a, b) => a.localeCompare(b));

export const distinctMaterials = (spools: Spool[]) => distinct(spools.map((s) => s.material));
export const distinctLocations = (spools: Spool[]) => distinct(spools.map((s) => s.location));

const leftOf = (spool: Spool) => (spool.state === 'written_off' ? 0 : Math.max(0, Number.isFinite(spool.remaining_g) ? spool.remaining_g : 0));

export interface SpoolGroup {
  material: string;
  spools: Spool[];
  gramsLeft: number;
}

export function groupByMaterial(spools: Spool[]): SpoolGroup[] {
  const groups = new Map<string, SpoolGroup>();
  for (const spool of spools) {
    const group = groups.get(spool.material) ?? { material: spool.material, spools: [], gramsLeft: 0 };
    group.spools.push(spool);
    group.gramsLeft += leftOf(spool);
    groups.set(spool.material, group);
  }
  return [...groups.values()];
}

export function remainingFraction(spool: Pick<Spool, 'net_weight_g' | 'remaining_g'>): number {
  if (!(spool.net_weight_g > 0) || !Number.isFinite(spool.remaining_g)) return 0;
  return Math.min(1, Math.max(0, spool.remaining_g / spool.net_weight_g));
}

export const LOW_FRACTION = 0.15;

export interface LowStockRow {
  material: string;
  remainingG: number;
  minG: number;
}

export function lowStock(spools: Spool[], thresholds: Threshold[]): LowStockRow[] {
  const left = new Map<string, number>();
  for (const spool of spools) left.set(spool.material, (left.get(spool.material) ?? 0) + leftOf(spool));
  return thresholds
    .map((t) => ({ material: t.material, remainingG: left.get(t.material) ?? 0, minG: t.min_grams }))
    .filter((row) => row.remainingG < row.minG)
    .sort((a, b) => a.material.localeCompare(b.material));
}

export type ListState = 'empty' | 'filtered' | 'ready';

export function listState(all: Spool[], shown: Spool[]): ListState {
  if (all.length === 0) return 'empty';
  return shown.length === 0 ? 'filtered' : 'ready';
}

/** A mass as {unit, value text}: kilograms with at most two decimals from 1,000 g, else whole grams. */
export function formatMass(grams: number, language: string): { unit: 'kg' | 'g'; value: string } {
  const g = Number.isFinite(grams) && grams > 0 ? grams : 0;
  if (g >= 1000) return { unit: 'kg', value: new Intl.NumberFormat(language, { maximumFractionDigits: 2 }).format(g / 1000) };
  return { unit: 'g', value: new Intl.NumberFormat(language, { maximumFractionDigits: 0 }).format(g) };
}

export const MAX_READING_G = 10_000;

/** The filament left from a scale reading, the empty spool subtracted when known; null when unreadable or over 10 kg. */
export function gramsFromReading(text: string, spoolWeight: number | null): number | null {
  const reading = parseDecimal(text);
  if (reading === null) return null;
  const grams = Math.max(0, reading - (spoolWeight ?? 0));
  return grams > MAX_READING_G ? null : grams;
}

/** A server time; one without a zone is read as UTC. */
export function parseServerTime(text: string | null | undefined): Date | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const zoned = /(Z|[+-]\d{2}:?\d{2})$/i.test(text) ? text : `${text}Z`;
  const date = new Date(zoned);
  return Number.isNaN(date.getTime()) ? null : date;
}
