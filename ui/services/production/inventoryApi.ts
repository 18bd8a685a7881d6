// The hub's filament inventory, its catalogue and the material presets.
import { hubGet, hubPatch, hubPost, hubPut } from '../hub/apiClient';
import { asObject, base64Of } from '../../kit/wire';
import { orUnavailable, type Unavailable } from '../hub/errors';
import { seg } from './productionApi';

const BASE = '/api/v1/filament';

export type SpoolState = 'in_stock' | 'loaded' | 'written_off';

export interface SpoolBinding {
  device_id: number | null;
  slot_id: string | number;
  system: string;
}

export interface Spool {
  code: string;
  number?: number | null;
  manufacturer: string;
  name: string;
  material: string;
  material_family?: string | null;
  color_name?: string | null;
  color_hex?: string | null;
  density?: number | null;
  diameter?: number | null;
  net_weight_g: number;
  spool_weight_g: number | null;
  remaining_g: number;
  depleted: boolean;
  state: SpoolState | string;
  binding: SpoolBinding | null;
  location: string | null;
  unit_price?: number | null;
  currency?: string | null;
  [field: string]: unknown;
}

export type SpoolEventKind = 'received' | 'loaded' | 'unloaded' | 'consumed' | 'adjusted' | 'written_off';

export interface SpoolEvent {
  kind: SpoolEventKind | string;
  grams: number | null;
  occurred_at: string | null;
  device_id: number | null;
  slot_id: string | number | null;
}

export interface Threshold {
  material: string;
  min_grams: number;
}

export interface CatalogFilament {
  key: string;
  manufacturer: string;
  name: string;
  material: string;
  material_family?: string | null;
  color_hex?: string | null;
  density?: number | null;
  diameter?: number | null;
  weight_g?: number | null;
  spool_weight_g?: number | null;
}

export interface MaterialPreset {
  name: string;
  material: string;
  nozzle: number;
  bed: number;
  chamber?: number;
}

/** The hub's body of a received batch (see `checkBatch`). */
export interface BatchBody {
  received_at: string;
  currency: string;
  unit_price: string;
  quantity: number;
  supplier: string | null;
  document: string | null;
  location: string | null;
  catalog_key: string | null;
  manufacturer: string;
  name: string;
  material: string;
  material_family: string | null;
  color_name: string | null;
  color_hex: string | null;
  density: number;
  diameter: number;
  net_weight_g: number;
  spool_weight_g: number | null;
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const field = (answer: unknown, key: string): unknown => asObject(answer)?.[key];
const spoolPath = (code: string) => `${BASE}/spools/${seg(code)}`;

export const listSpools = (token: string): Promise<Spool[] | Unavailable> => orUnavailable(async () => listOf<Spool>(field(await hubGet(`${BASE}/spools`, token), 'spools')));

export async function getSpool(token: string, code: string): Promise<{ spool: Spool; events: SpoolEvent[] }> {
  const answer = await hubGet(spoolPath(code), token);
  return { spool: field(answer, 'spool') as Spool, events: listOf<SpoolEvent>(field(answer, 'events')) };
}

/** Sends a checked batch without its null and empty-text fields; answers the created spools. */
export async function receiveBatch(token: string, batch: BatchBody): Promise<Spool[]> {
  const body = Object.fromEntries(Object.entries(batch).filter(([, value]) => value !== null && value !== undefined && value !== ''));
  return listOf<Spool>(field(await hubPost(`${BASE}/batches`, body, token), 'spools'));
}

export const setSpoolLocation = async (token: string, code: string, location: string | null): Promise<Spool> =>
  field(await hubPatch(spoolPath(code), { location }, token), 'spool') as Spool;

export const bindSpool = async (token: string, code: string, binding: { device_id: number; system: string; slot_id: string | number }): Promise<Spool> =>
  field(await hubPost(`${spoolPath(code)}/bind`, binding, token), 'spool') as Spool;

export const unbindSpool = async (token: string, code: string, gramsLeft?: number): Promise<Spool> =>
  field(await hubPost(`${spoolPath(code)}/unbind`, gramsLeft === undefined ? {} : { grams_left: gramsLeft }, token), 'spool') as Spool;

export const recordSpoolEvent = async (token: string, code: string, kind: SpoolEventKind, grams?: number): Promise<Spool> =>
  field(await hubPost(`${spoolPath(code)}/events`, grams === undefined ? { kind } : { kind, grams }, token), 'spool') as Spool;

export const listThresholds = (token: string): Promise<Threshold[] | Unavailable> =>
  orUnavailable(async () => listOf<Threshold>(field(await hubGet(`${BASE}/thresholds`, token), 'thresholds')));

export const saveThresholds = async (token: string, thresholds: Threshold[]): Promise<Threshold[]> =>
  listOf<Threshold>(field(await hubPut(`${BASE}/thresholds`, { thresholds }, token), 'thresholds'));

export const listFilamentCatalog = (token: string): Promise<CatalogFilament[] | Unavailable> =>
  orUnavailable(async () => listOf<CatalogFilament>(field(await hubGet('/api/v1/filament-catalog', token), 'filaments')));

export const listPlastics = async (token: string): Promise<MaterialPreset[]> => listOf<MaterialPreset>(field(await hubGet('/api/plastics', token), 'plastics'));

// Invoices

export const INVOICE_MAX_BYTES = 8 * 1024 * 1024;

export class InvoiceFileError extends Error {
  constructor(readonly reason: 'empty' | 'too_large') {
    super(reason === 'empty' ? 'invoice file is empty' : 'invoice file is too large');
  }
}

export interface InvoiceDraft {
  catalog_key: string | null;
  manufacturer: string | null;
  name: string | null;
  material: string | null;
  material_family: string | null;
  color_name: string | null;
  color_hex: string | null;
  density: number | null;
  diameter: number | null;
  net_weight_g: number | null;
  spool_weight_g: number | null;
  quantity: number | null;
  unit_price: number | null;
}

export interface InvoiceLine {
  raw: string;
  draft: Partial<InvoiceDraft>;
  catalog: { key: string | null; manufacturer: string; name: string; candidates: number } | null;
}

export interface ParsedInvoice {
  document: string | null;
  supplier: string | null;
  received_at: string | null;
  currency: string | null;
  lines: InvoiceLine[];
}

export async function parseInvoice(token: string, filename: string, bytes: Uint8Array): Promise<ParsedInvoice> {
  if (bytes.length === 0) throw new InvoiceFileError('empty');
  if (bytes.length > INVOICE_MAX_BYTES) throw new InvoiceFileError('too_large');
  const answer = asObject(await hubPost(`${BASE}/invoices/parse`, { filename, data_base64: base64Of(bytes) }, token));
  if (!answer || !Array.isArray(answer.lines)) throw new Error('invoice response carries no lines');
  const text = (value: unknown) => (typeof value === 'string' ? value : null);
  return {
    document: text(answer.document),
    supplier: text(answer.supplier),
    received_at: text(answer.received_at),
    currency: text(answer.currency),
    lines: answer.lines as InvoiceLine[],
  };
}
