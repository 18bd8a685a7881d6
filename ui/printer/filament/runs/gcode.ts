// G-code of the Reelmark macros and the save-variable records written for a spool.
import { MAX_SPOOL_NUMBER, normaliseSpoolCode } from '../../../services/production/spoolNumber';

export const DEFAULT_PURGE_FEEDRATE = 300;
const MAX_RECORD_GRAMS = 10000;
const MATERIAL_MAX_LENGTH = 24;

export const activateGcode = (heaterKey: string) => `ACTIVATE_EXTRUDER EXTRUDER=${heaterKey}`;
export const placeGcode = (n: number) => `PLACE_SPOOL_${n}`;
export const chooseGcode = (n: number, heaterKey: string) => `${activateGcode(heaterKey)}\nCHOOSE_SPOOL_${n}`;
export const ejectGcode = (n: number, heaterKey: string) => `${activateGcode(heaterKey)}\nEJECT_SPOOL_${n}`;
export const purgeGcode = (heaterKey: string, lengthMm: number, feedrate = DEFAULT_PURGE_FEEDRATE) => `${activateGcode(heaterKey)}\nM83\nG1 E${lengthMm} F${feedrate}`;

const save = (name: string, value: string | number) => `SAVE_VARIABLE VARIABLE=${name} VALUE=${value}`;
/** A text value as Klipper's literal parser reads it back: '"text"'. */
const quoted = (text: string) => `'"${text}"'`;

export function cleanMaterial(material: string): string {
  return material
    .replace(/["'`\\;#]/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, MATERIAL_MAX_LENGTH);
}

/** The colour's six hex digits in lower case, or empty. Written without "#": Klipper cuts a command line at "#". */
export function cleanColorHex(color: string | null | undefined): string {
  const match = /^#?([0-9a-fA-F]{6})$/.exec((color ?? '').trim());
  return match ? match[1].toLowerCase() : '';
}

export interface SpoolExtras {
  totalG?: number | null;
  remainingG?: number | null;
  colorHex?: string | null;
  density?: number | null;
}

const inRange = (value: number | null | undefined, min: number): number | null => {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const rounded = Math.round(value);
  return rounded >= min && rounded <= MAX_RECORD_GRAMS ? rounded : null;
};

export function spoolRecordGcode(n: number, material: string, nozzleTempC: number, extras: SpoolExtras = {}): string {
  const total = inRange(extras.totalG, 1);
  const remaining = inRange(extras.remainingG, 0);
  const density = typeof extras.density === 'number' && extras.density >= 0.5 && extras.density <= 2.5 ? Math.round(extras.density * 1000) / 1000 : 0;
  const lines = [save(`spool_${n}_material`, quoted(cleanMaterial(material))), save(`spool_${n}_temp`, Math.round(nozzleTempC))];
  if (total !== null) lines.push(save(`spool_${n}_total_g`, total));
  if (remaining !== null) lines.push(save(`spool_${n}_remaining_g`, remaining));
  lines.push(save(`spool_${n}_color_hex`, quoted(cleanColorHex(extras.colorHex))), save(`spool_${n}_density`, density));
  return lines.join('\n');
}

export function spoolIdentityGcode(n: number, code: string | null | undefined, number: number | null | undefined): string {
  const normalised = (code && normaliseSpoolCode(code)) || '';
  const kept = normalised && typeof number === 'number' && Number.isInteger(number) && number >= 1 && number <= MAX_SPOOL_NUMBER ? number : 0;
  return [save(`spool_${n}_code`, quoted(normalised)), save(`spool_${n}_number`, kept)].join('\n');
}

export const stopFeedGcode = (n: number) => [save(`need_to_choose_spool_${n}`, 0), save(`choose_spool_${n}_remaining`, 0)].join('\n');
export const clearEjectGcode = (n: number) => save(`need_to_eject_spool_${n}`, 0);
