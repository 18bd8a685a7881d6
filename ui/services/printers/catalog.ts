// The printer model catalogue of the hub: loading with a local fallback
// copy, the index by key and alias, the model of a printer and the covers.
import { hubGet, hubRequest } from '../hub/apiClient';
import { readBlob } from '../hub/boundedBody';
import { logger } from '../../framework/logger';

export const CATALOG_CACHE_KEY = 'kelvora:printer-catalog';

export interface CatalogVendor {
  key: string;
  name: string;
}
export interface CatalogModel {
  key: string;
  vendorKey: string;
  name: string;
  aliases: string[];
  coverUrl: string | null;
  coverSha256: string | null;
  hasProfile: boolean;
}
export interface PrinterCatalog {
  version: number;
  vendors: CatalogVendor[];
  models: CatalogModel[];
}
export interface CatalogIndex {
  catalog: PrinterCatalog;
  byKey: Map<string, CatalogModel>;
  vendorNameByKey: Map<string, string>;
}
export interface PrinterModelInfo {
  vendorName: string | null;
  modelName: string;
  model: CatalogModel | null;
  hasProfile: boolean;
}

type Raw = Record<string, unknown>;
const isObject = (value: unknown): value is Raw => typeof value === 'object' && value !== null && !Array.isArray(value);
const filled = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function normaliseCatalog(body: unknown): PrinterCatalog | null {
  if (!isObject(body)) return null;
  const list = (value: unknown) => (Array.isArray(value) ? value.filter(isObject) : []);
  const vendors = list(body.vendors).flatMap((v) => {
    const [key, name] = [filled(v.key), filled(v.name)];
    return key && name ? [{ key: key.toLowerCase(), name }] : [];
  });
  const models = list(body.models).flatMap((m) => {
    const [key, vendorKey, name] = [filled(m.key), filled(m.vendor_key), filled(m.name)];
    if (!key || !vendorKey || !name) return [];
    const aliases = Array.isArray(m.aliases) ? m.aliases.filter((a): a is string => typeof a === 'string').map((a) => a.toLowerCase()) : [];
    return [
      {
        key: key.toLowerCase(),
        vendorKey: vendorKey.toLowerCase(),
        name,
        aliases,
        coverUrl: filled(m.cover_url),
        coverSha256: filled(m.cover_sha256),
        hasProfile: m.has_profile === true,
      },
    ];
  });
  return { version: typeof body.version === 'number' ? body.version : 0, vendors, models };
}

const hubForm = (catalog: PrinterCatalog) => ({
  version: catalog.version,
  vendors: catalog.vendors,
  models: catalog.models.map((m) => ({
    key: m.key,
    vendor_key: m.vendorKey,
    name: m.name,
    aliases: m.aliases,
    cover_url: m.coverUrl,
    cover_sha256: m.coverSha256,
    has_profile: m.hasProfile,
  })),
});

function cachedCatalog(): PrinterCatalog | null {
  try {
    const text = localStorage.getItem(CATALOG_CACHE_KEY);
    return text === null ? null : normaliseCatalog(JSON.parse(text));
  } catch {
    logger.warn('[printer-catalog] ошибка чтения кэша');
    return null;
  }
}

export async function loadPrinterCatalog(token: string | null): Promise<PrinterCatalog | null> {
  let body: unknown;
  try {
    body = await hubGet('/api/printer-catalog', token);
  } catch {
    logger.warn('[printer-catalog] каталог недоступен, пробуем кэш');
    return cachedCatalog();
  }
  const catalog = normaliseCatalog(body);
  if (!catalog) return null;
  try {
    localStorage.setItem(CATALOG_CACHE_KEY, JSON.stringify(hubForm(catalog)));
  } catch {
    logger.warn('[printer-catalog] кэш недоступен, работаем без него');
  }
  return catalog;
}

/** Keys first (a later model replaces an earlier entry), then aliases where not taken. */
export function buildModelIndex(catalog: PrinterCatalog): CatalogIndex {
  const byKey = new Map<string, CatalogModel>();
  for (const model of catalog.models) byKey.set(model.key, model);
  for (const model of catalog.models) for (const alias of model.aliases) if (!byKey.has(alias)) byKey.set(alias, model);
  return { catalog, byKey, vendorNameByKey: new Map(catalog.vendors.map((v) => [v.key, v.name])) };
}

interface ModelSource {
  source: string;
  catalogModelKey?: unknown;
  printer_model_key?: unknown;
  autoModelKey?: unknown;
}

const modelKey = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim().toLowerCase() : null);

export function describePrinterModel(printer: ModelSource, index: CatalogIndex | null): PrinterModelInfo | null {
  const explicit = modelKey(printer.source === 'local' ? printer.catalogModelKey : printer.printer_model_key);
  const key = explicit ?? modelKey(printer.autoModelKey);
  if (!key) return null;
  const model = index?.byKey.get(key);
  if (model) return { vendorName: index!.vendorNameByKey.get(model.vendorKey) ?? null, modelName: model.name, model, hasProfile: model.hasProfile };
  if (printer.source === 'local' || !explicit) return null;
  return { vendorName: null, modelName: key, model: null, hasProfile: false };
}

/** A catalogued model as one name: its own name when it already is or starts with its vendor's, else both; "" when not catalogued. */
export function catalogModelName(info: PrinterModelInfo | null): string {
  if (!info?.model) return '';
  const vendor = info.vendorName;
  if (!vendor) return info.modelName;
  const [model, prefix] = [info.modelName.toLowerCase(), vendor.toLowerCase()];
  return model === prefix || model.startsWith(`${prefix} `) ? info.modelName : `${vendor} ${info.modelName}`;
}

const covers = new Map<string, string>();
const coverLoads = new Map<string, Promise<string | null>>();

export function loadCatalogCover(token: string | null, model: CatalogModel): Promise<string | null> {
  if (!model.coverUrl) return Promise.resolve(null);
  const key = model.coverSha256 ?? model.coverUrl;
  const known = covers.get(key);
  if (known) return Promise.resolve(known);
  const running = coverLoads.get(key);
  if (running) return running;
  const load = (async () => {
    try {
      const response = await hubRequest(model.coverUrl!, { method: 'GET' }, token);
      if (!response.ok) return null;
      const url = URL.createObjectURL(await readBlob(response));
      covers.set(key, url);
      return url;
    } catch {
      logger.warn(`[printer-catalog] обложка "${model.key}" не загрузилась`);
      return null;
    } finally {
      coverLoads.delete(key);
    }
  })();
  coverLoads.set(key, load);
  return load;
}
