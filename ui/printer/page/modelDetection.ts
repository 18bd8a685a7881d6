// Which catalogue model a printer is, guessed from its host name and machine name.
import type { CatalogModel, CatalogVendor } from '../../services/printers/catalog';

/** The part of the hub's catalogue that detection reads. */
export interface DetectionCatalog {
  vendors: CatalogVendor[];
  models: Pick<CatalogModel, 'key' | 'vendorKey' | 'name' | 'aliases'>[];
}

const norm = (text: string): string => text.toLowerCase().replace(/[^a-z0-9]/g, '');
const numbersOf = (text: string): Set<number> => new Set((text.match(/\d+/g) ?? []).map(Number));
const sameSet = (a: Set<number>, b: Set<number>) => a.size === b.size && [...a].every((value) => b.has(value));

/** The one catalogue model the identity names, or null when none or several fit. */
export function matchCatalogModel(identity: { hostname: string | null; machineName: string | null }, catalog: DetectionCatalog): string | null {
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
