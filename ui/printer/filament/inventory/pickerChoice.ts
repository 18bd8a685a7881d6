// The hand-made spool choice of the load dialog: material, brand, colour and
// weight, with the catalogue and the companion's recent spools to pick from.
import type { CatalogFilament } from '../../../services/production/inventoryApi';
import { isObj } from '../../../services/printers/moonraker/fields';
import { logger } from '../../../framework/logger';
import { LOAD_MATERIALS, loadMaterialOf } from '../loadRules';
import type { PollClient } from '../sharedPoll';
import { FILAMENT_SWATCHES } from '../../../styles/palette';

export const FREQUENT_MATERIALS = ['PLA', 'PETG', 'ABS', 'ASA', 'TPU', 'PA', 'PC', 'PLA-CF'] as const;
export const PALETTE = FILAMENT_SWATCHES;
export const WEIGHT_PRESETS_G = [250, 500, 750, 1000, 2000, 3000, 5000] as const;
export const CATALOG_ROWS = 100;
export const COLOR_FILTER_ABOVE = 24;
export const RECENT_SPOOLS = 4;
export const DENSITY_RANGE = [0.5, 2.5] as const;
export const DEFAULT_DENSITY = 1.24;
export const NOZZLE_RANGE = [150, 320] as const;
export const DEFAULT_NOZZLE_C = 210;
export const WEIGHT_RANGE = [1, 10_000] as const;

export type Step = 'material' | 'brand' | 'color' | 'weight';
export const STEPS: readonly Step[] = ['material', 'brand', 'color', 'weight'];

export interface CustomMaterial {
  name: string;
  density: number;
  hotendC: number;
}
export type Brand = { kind: 'none' } | { kind: 'maker'; name: string };

export interface PickerChoice {
  material: string | null;
  custom: CustomMaterial | null;
  brand: Brand | null;
  colorHex: string | null;
  colorName: string | null;
  catalogKey: string | null;
  nozzleC: number | null;
  density: number | null;
  weightG: number | null;
}

export const EMPTY_CHOICE: PickerChoice = {
  material: null,
  custom: null,
  brand: null,
  colorHex: null,
  colorName: null,
  catalogKey: null,
  nozzleC: null,
  density: null,
  weightG: null,
};

/** The frequent materials that are load materials, then ("More…") the other load materials. */
export function materialButtons(): { frequent: string[]; more: string[] } {
  const frequent = FREQUENT_MATERIALS.filter((name) => loadMaterialOf(name) !== null);
  return { frequent, more: LOAD_MATERIALS.map((entry) => entry.name).filter((name) => !frequent.includes(name as never)) };
}

/** A different material keeps only the weight. */
export const chooseMaterial = (choice: PickerChoice, material: string, custom: CustomMaterial | null = null): PickerChoice =>
  choice.material === material && !custom ? choice : { ...EMPTY_CHOICE, material, custom, weightG: choice.weightG };

/** A different brand clears the colour. */
export const chooseBrand = (choice: PickerChoice, brand: Brand): PickerChoice =>
  JSON.stringify(choice.brand) === JSON.stringify(brand) ? choice : { ...choice, brand, colorHex: null, colorName: null, catalogKey: null, nozzleC: null, density: null };

export const chooseCatalogColor = (choice: PickerChoice, entry: CatalogFilament): PickerChoice => ({
  ...choice,
  colorHex: entry.color_hex ?? null,
  colorName: entry.name,
  catalogKey: entry.key,
  density: entry.density ?? choice.density,
  weightG: entry.weight_g ?? choice.weightG,
});

export const isComplete = (choice: PickerChoice) => !!choice.material && !!choice.brand && (!!choice.colorHex || !!choice.catalogKey) && (choice.weightG ?? 0) > 0;

/** The step a value belongs to is open for choosing up to the first incomplete one. */
export function firstOpenStep(choice: PickerChoice): Step {
  if (!choice.material) return 'material';
  if (!choice.brand) return 'brand';
  if (!choice.colorHex && !choice.catalogKey) return 'color';
  return 'weight';
}

const sameMaterial = (entry: CatalogFilament, material: string) =>
  [entry.material, entry.material_family].some((value) => typeof value === 'string' && value.toLowerCase() === material.toLowerCase());

/** Makers with catalogue entries of the material: makers of recent spools first, then alphabetical. */
export function brandsFor(material: string, catalog: readonly CatalogFilament[], recent: readonly RecentSpool[]): string[] {
  const makers = [...new Set(catalog.filter((entry) => sameMaterial(entry, material)).map((entry) => entry.manufacturer))];
  const recentMakers = new Set(recent.map((spool) => spool.manufacturer).filter(Boolean));
  const first = makers.filter((maker) => recentMakers.has(maker));
  return [...first, ...makers.filter((maker) => !recentMakers.has(maker)).sort((a, b) => a.localeCompare(b))];
}

export const colorsFor = (material: string, maker: string, catalog: readonly CatalogFilament[]) =>
  catalog.filter((entry) => entry.manufacturer === maker && sameMaterial(entry, material));

/** Catalogue rows whose text holds every typed word, at most 100, and whether more matched. */
export function searchRows(catalog: readonly CatalogFilament[], query: string): { rows: CatalogFilament[]; truncated: boolean } {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return { rows: [], truncated: false };
  const rows = catalog.filter((entry) => words.every((word) => `${entry.manufacturer} ${entry.name} ${entry.material}`.toLowerCase().includes(word)));
  return { rows: rows.slice(0, CATALOG_ROWS), truncated: rows.length > CATALOG_ROWS };
}

/** A catalogue row or a recent spool taken whole. */
export function choiceOfEntry(entry: CatalogFilament): PickerChoice {
  return chooseCatalogColor({ ...EMPTY_CHOICE, material: entry.material_family || entry.material, brand: { kind: 'maker', name: entry.manufacturer } }, entry);
}

export interface RecentSpool {
  material: string;
  source: 'preset' | 'custom' | 'catalog';
  manufacturer: string | null;
  colorName: string | null;
  colorHex: string | null;
  totalG: number | null;
  catalogKey: string | null;
  density: number | null;
  hotendC: number | null;
}

export function choiceOfRecent(spool: RecentSpool): PickerChoice {
  const custom = spool.source === 'custom' ? { name: spool.material, density: spool.density ?? DEFAULT_DENSITY, hotendC: spool.hotendC ?? DEFAULT_NOZZLE_C } : null;
  return {
    material: spool.material,
    custom,
    brand: spool.manufacturer ? { kind: 'maker', name: spool.manufacturer } : { kind: 'none' },
    colorHex: spool.colorHex,
    colorName: spool.colorName,
    catalogKey: spool.catalogKey,
    nozzleC: spool.hotendC,
    density: spool.density,
    weightG: spool.totalG,
  };
}

const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
const positive = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null);
const SOURCES = new Set(['preset', 'custom', 'catalog']);

/** The valid entries of a recent-spools answer, at most four. */
export function parseRecentSpools(answer: unknown): RecentSpool[] {
  const list = isObj(answer) && Array.isArray(answer.recent) ? answer.recent : [];
  return list
    .flatMap((item): RecentSpool[] => {
      const material = isObj(item) ? text(item.material) : null;
      if (!isObj(item) || !material) return [];
      const source = text(item.material_source);
      return [
        {
          material,
          source: source && SOURCES.has(source) ? (source as RecentSpool['source']) : 'preset',
          manufacturer: text(item.manufacturer),
          colorName: text(item.color_name),
          colorHex: text(item.color_hex),
          totalG: positive(item.total_g),
          catalogKey: text(item.catalog_key),
          density: positive(item.density_g_cm3),
          hotendC: positive(item.hotend_temp_c),
        },
      ];
    })
    .slice(0, RECENT_SPOOLS);
}

/** The companion's recently loaded spools; none when it has no such list or refuses. */
export async function readRecentSpools(client: PollClient): Promise<RecentSpool[]> {
  let response: Response;
  try {
    response = await client.fetch(`/quorvane/spools/recent?n=${RECENT_SPOOLS}`);
  } catch (error) {
    logger.warn('[spools] «Недавние» не прочитались:', error);
    return [];
  }
  if (response.status === 404 || response.status === 403) return [];
  if (!response.ok) {
    logger.warn(`[spools] «Недавние»: HTTP ${response.status}`);
    return [];
  }
  try {
    return parseRecentSpools(await response.json());
  } catch (error) {
    logger.warn('[spools] «Недавние»: ответ не разобрался:', error);
    return [];
  }
}

/** What the load starts with for a complete choice. */
export function manualRequest(choice: PickerChoice) {
  return {
    material: choice.custom?.name || choice.material || '',
    facts: { totalG: choice.weightG, remainingG: choice.weightG, colorHex: choice.colorHex, density: choice.custom?.density ?? choice.density },
  };
}

const inRange = (value: number, [low, high]: readonly [number, number]) => Number.isFinite(value) && value >= low && value <= high;

/** A custom material from its fields, or null when one does not hold. */
export function customMaterial(name: string, density: string, nozzle: string): CustomMaterial | null {
  const d = Number(density.replace(',', '.'));
  const n = Number(nozzle);
  return name.trim() && inRange(d, DENSITY_RANGE) && inRange(n, NOZZLE_RANGE) ? { name: name.trim(), density: d, hotendC: n } : null;
}

export const validWeight = (text: string): number | null => {
  const value = Number(text);
  return Number.isInteger(value) && inRange(value, WEIGHT_RANGE) ? value : null;
};
