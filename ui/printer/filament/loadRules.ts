// Materials and temperatures of a Reelmark load or unload, and the inventory
// address of a slot.
import type { SystemKind } from './drivers';

/** Print temperature of each load material, °C. */
export const LOAD_MATERIALS: readonly { name: string; printTempC: number }[] = [
  { name: 'PLA', printTempC: 210 },
  { name: 'PETG', printTempC: 240 },
  { name: 'ABS', printTempC: 250 },
  { name: 'ASA', printTempC: 250 },
  { name: 'TPU', printTempC: 230 },
  { name: 'PA', printTempC: 260 },
  { name: 'Nylon', printTempC: 260 },
  { name: 'PC', printTempC: 270 },
];

export const LOAD_TEMP_OFFSET_C = 10;
export const MIN_LOAD_TEMP_C = 170;
export const MAX_LOAD_TEMP_UNKNOWN_C = 320;
export const FALLBACK_LOAD_TEMP_C = 200;

/** The load material a text names by its first word, ignoring case. */
export function loadMaterialOf(material: string | null | undefined): { name: string; printTempC: number } | null {
  const first = (material ?? '')
    .trim()
    .split(/[\s-]+/)[0]
    ?.toLowerCase();
  return (first && LOAD_MATERIALS.find((entry) => entry.name.toLowerCase() === first)) || null;
}

export const maxLoadTemp = (heaterMaxC: number | null): number => (heaterMaxC === null ? MAX_LOAD_TEMP_UNKNOWN_C : Math.floor(heaterMaxC - LOAD_TEMP_OFFSET_C));

export function clampLoadTemp(value: unknown, heaterMaxC: number | null): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : Number.NaN;
  if (!Number.isFinite(number)) return MIN_LOAD_TEMP_C;
  return Math.min(Math.max(number, MIN_LOAD_TEMP_C), Math.max(MIN_LOAD_TEMP_C, maxLoadTemp(heaterMaxC)));
}

function median(values: number[]): number | null {
  if (!values.length) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : Math.round((sorted[middle - 1] + sorted[middle]) / 2);
}

export interface LoadTempSources {
  material: string | null;
  customHotendC?: number | null;
  catalogHotendC?: number | null;
  /** Nozzle temperatures of the catalogue entries of the material. */
  catalogTempsOfMaterial?: readonly number[];
}

/** The load temperature offered first: the best known nozzle temperature minus 10, within the limits. */
export function defaultLoadTemp(sources: LoadTempSources, heaterMaxC: number | null): number {
  const nozzle = sources.customHotendC ?? sources.catalogHotendC ?? loadMaterialOf(sources.material)?.printTempC ?? median([...(sources.catalogTempsOfMaterial ?? [])]);
  return nozzle === null || nozzle === undefined ? FALLBACK_LOAD_TEMP_C : clampLoadTemp(nozzle - LOAD_TEMP_OFFSET_C, heaterMaxC);
}

export interface SlotAddress {
  device_id: number;
  system: 'reelmark' | 'qidi_box';
  slot_id: string;
}

/** Where the inventory lists a spool in this slot; null while unknown. */
export function slotAddress(args: { resolved: boolean; deviceId: number | null; kind: SystemKind | null; slotId: string; spoolNumber: number | null }): SlotAddress | null {
  if (!args.resolved || args.deviceId === null) return null;
  if (args.kind === 'qidi-box') return /^slot\d{1,2}$/.test(args.slotId) ? { device_id: args.deviceId, system: 'qidi_box', slot_id: args.slotId } : null;
  const n = args.spoolNumber;
  return n !== null && Number.isInteger(n) && n > 0 ? { device_id: args.deviceId, system: 'reelmark', slot_id: String(n) } : null;
}
