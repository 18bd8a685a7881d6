// The filament catalogue: search, filling a batch draft from an entry, and
// the density suggestions for a spool whose density is not known, and the
// printers a spool can be in.
import { fleetDisplayName } from '../printers/fleetModel';
import type { PrinterRecord } from '../printers/printerRecord';
import { hubDeviceIdOf } from '../printers/endpoint';
import type { CatalogFilament } from './inventoryApi';
import type { BatchDraft } from './inventoryRules';

const words = (text: string) => text.toLowerCase().split(/\s+/).filter(Boolean);

export function searchCatalog(catalog: CatalogFilament[], query: string, limit = 30): CatalogFilament[] {
  const wanted = words(query);
  if (wanted.length === 0) return [];
  return catalog
    .filter((entry) => {
      const text = `${entry.manufacturer} ${entry.name} ${entry.material}`.toLowerCase();
      return wanted.every((word) => text.includes(word));
    })
    .slice(0, limit);
}

const numberText = (value: number | null | undefined, otherwise: string) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : otherwise);

export function applyCatalogEntry(draft: BatchDraft, entry: CatalogFilament): BatchDraft {
  return {
    ...draft,
    catalogKey: entry.key,
    manufacturer: entry.manufacturer,
    name: entry.name,
    material: entry.material,
    materialFamily: entry.material_family ?? null,
    colorHex: entry.color_hex ?? '',
    density: numberText(entry.density, ''),
    diameter: numberText(entry.diameter, draft.diameter),
    netWeightG: numberText(entry.weight_g, draft.netWeightG),
    spoolWeightG: numberText(entry.spool_weight_g, ''),
  };
}

// Density suggestions

export const REFERENCE_DENSITIES: Record<string, number> = { PEEK: 1.3, PEI: 1.27, PPSU: 1.29, PPS: 1.35, POM: 1.41, PVDF: 1.78, PA12: 1.01 };

export const normaliseMaterial = (material: string) =>
  material
    .trim()
    .toUpperCase()
    .replace(/[\s_-]/g, '');

export interface DensityGroup {
  density: number;
  makers: string[];
}

export type DensitySuggestion =
  | { kind: 'reference'; density: number; material: string }
  | { kind: 'maker'; density: number; manufacturer: string; count: number; total: number; material: string }
  | { kind: 'typical'; density: number; count: number; total: number; material: string };

export interface DensityIndex {
  byMaterial: Map<string, CatalogFilament[]>;
}

const indexCache = new WeakMap<CatalogFilament[], DensityIndex>();

export function densityIndex(catalog: CatalogFilament[]): DensityIndex {
  const known = indexCache.get(catalog);
  if (known) return known;
  const byMaterial = new Map<string, CatalogFilament[]>();
  for (const entry of catalog) {
    if (typeof entry.density !== 'number' || !Number.isFinite(entry.density) || entry.density <= 0) continue;
    const key = normaliseMaterial(entry.material);
    byMaterial.set(key, [...(byMaterial.get(key) ?? []), entry]);
  }
  const index = { byMaterial };
  indexCache.set(catalog, index);
  return index;
}

const caseless = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: 'base' });

/** The material's densities grouped, most makers first, then lowest density; five at most; plus the maker count. */
export function densityGroups(catalog: CatalogFilament[], material: string): { groups: DensityGroup[]; makers: number } {
  const entries = densityIndex(catalog).byMaterial.get(normaliseMaterial(material)) ?? [];
  const byDensity = new Map<number, Set<string>>();
  for (const entry of entries) byDensity.set(entry.density as number, (byDensity.get(entry.density as number) ?? new Set()).add(entry.manufacturer));
  const groups = [...byDensity.entries()]
    .map(([density, makers]) => ({ density, makers: [...makers].sort(caseless) }))
    .sort((a, b) => b.makers.length - a.makers.length || a.density - b.density)
    .slice(0, 5);
  return { groups, makers: new Set(entries.map((e) => e.manufacturer)).size };
}

export function bestDensity(catalog: CatalogFilament[], material: string): DensitySuggestion | null {
  const name = material.trim();
  const reference = REFERENCE_DENSITIES[normaliseMaterial(material)];
  if (reference !== undefined) return { kind: 'reference', density: reference, material: name };
  const { groups, makers } = densityGroups(catalog, material);
  const first = groups[0];
  if (!first) return null;
  if (first.makers.length === 1) return { kind: 'maker', density: first.density, manufacturer: first.makers[0], count: 1, total: makers, material: name };
  return { kind: 'typical', density: first.density, count: first.makers.length, total: makers, material: name };
}

/** Catalogue entries with a density that match every typed word, one per maker, material and density; 30 at most. */
export function findSimilar(catalog: CatalogFilament[], query: string): CatalogFilament[] {
  const wanted = words(query);
  if (wanted.length === 0) return [];
  const seen = new Set<string>();
  const found: CatalogFilament[] = [];
  for (const entry of catalog) {
    if (typeof entry.density !== 'number' || !(entry.density > 0)) continue;
    const text = `${entry.manufacturer} ${entry.name} ${entry.material}`.toLowerCase();
    if (!wanted.every((word) => text.includes(word))) continue;
    const key = `${entry.manufacturer}\u0000${normaliseMaterial(entry.material)}\u0000${entry.density}`;
    if (seen.has(key)) continue;
    seen.add(key);
    found.push(entry);
    if (found.length === 30) break;
  }
  return found;
}

/** Two decimals when that loses nothing (1.20), else in full (1.245). */
export function formatDensity(value: number): string {
  const two = value.toFixed(2);
  return Number(two) === value ? two : String(value);
}

export function listMakers(makers: string[]): string {
  return makers.slice(0, 3).join(', ') + (makers.length > 3 ? '…' : '');
}

/** The printers of the list that the hub knows, by their hub device id. */
export function hubPrinters(printers: readonly PrinterRecord[]): { id: number; name: string }[] {
  return printers.flatMap((printer) => {
    const id = hubDeviceIdOf(printer);
    return id === null ? [] : [{ id, name: fleetDisplayName(printer) }];
  });
}
