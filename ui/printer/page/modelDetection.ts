// Which catalogue model a printer is, guessed from its host name and machine
// name, and the store of guesses per printer.
import { asList, asObject, asText } from '../../kit';

export interface CatalogModel {
  key: string;
  vendorKey: string;
  name: string;
  aliases: string[];
}
export interface PrinterCatalog {
  vendors: { key: string; name: string }[];
  models: CatalogModel[];
}

const norm = (text: string): string => text.toLowerCase().replace(/[^a-z0-9]/g, '');
const numbersOf = (text: string): Set<number> => new Set((text.match(/\d+/g) ?? []).map(Number));
const sameSet = (a: Set<number>, b: Set<number>) => a.size === b.size && [...a].every((value) => b.has(value));

/** The one catalogue model the identity names, or null when none or several fit. */
export function matchCatalogModel(identity: { hostname: string | null; machineName: string | null }, catalog: PrinterCatalog): string | null {
  const host = norm(identity.hostname ?? '');
  if (!host) return null;
  const named = catalog.models.filter((model) => norm(model.key) === host || model.aliases.some((alias) => norm(alias) === host));
  if (named.length === 1) return named[0]!.key;
  if (named.length > 1) return null;

  const machine = norm(identity.machineName ?? '');
  if (!machine) return null;
  let vendors = catalog.vendors.filter((vendor) => norm(vendor.key) === machine || norm(vendor.name) === machine).map((vendor) => vendor.key);
  if (!vendors.length) vendors = [...new Set(catalog.models.filter((model) => norm(model.vendorKey) === machine).map((model) => model.vendorKey))];
  if (!vendors.length) return null;

  const lower = (identity.hostname ?? '').toLowerCase();
  const hostNumbers = numbersOf(lower);
  if (!hostNumbers.size) return null;
  const words = (lower.match(/[a-z]+/g) ?? []).filter((word) => word !== machine);
  const candidates = catalog.models.filter((model) => {
    if (!vendors.includes(model.vendorKey) || !sameSet(numbersOf(model.name), hostNumbers)) return false;
    const runs = model.name.toLowerCase().match(/[a-z]+/g) ?? [];
    return words.every((word) => runs.some((run) => run.includes(word)));
  });
  return candidates.length === 1 ? candidates[0]!.key : null;
}

/** Reads a catalogue answer; null when it is not one. */
export function catalogOf(value: unknown): PrinterCatalog | null {
  const body = asObject(value);
  if (!body || !Array.isArray(body.models)) return null;
  const vendors = asList(body.vendors, (item) => {
    const vendor = asObject(item);
    const key = asText(vendor?.key);
    return key ? { key, name: asText(vendor?.name) ?? key } : null;
  });
  const models = asList(body.models, (item) => {
    const model = asObject(item);
    const key = asText(model?.key);
    if (!key) return null;
    return { key, vendorKey: asText(model?.vendorKey) ?? '', name: asText(model?.name) ?? key, aliases: asList(model?.aliases, asText) };
  });
  return { vendors, models };
}

export const AUTO_MODEL_KEYS = 'kelvora.autoModelKeys';

function readAutoModels(): Record<string, string> {
  try {
    return (asObject(JSON.parse(localStorage.getItem(AUTO_MODEL_KEYS) ?? '{}')) as Record<string, string> | null) ?? {};
  } catch {
    return {};
  }
}

export const hasAutoModel = (printerId: string): boolean => printerId in readAutoModels();

export function setAutoModel(printerId: string, key: string | null): void {
  try {
    localStorage.setItem(AUTO_MODEL_KEYS, JSON.stringify({ ...readAutoModels(), [printerId]: key ?? 'none' }));
    window.dispatchEvent(new Event(AUTO_MODEL_KEYS));
  } catch {
    // Without storage the next visit detects again.
  }
}
