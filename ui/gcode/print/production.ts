// What the print dialog uses of the production side: the overview's devices,
// their slots, the order flow with its checks, and the failure notice.
import { hubGet, hubPost } from '../../shell/apiClient';
import { httpStatusOf, isUnavailableStatus } from '../../shell/errors';
import { asList, asObject, asText } from '../../kit/wire';
import type { GcodeHeader } from '../drop/staging';
import type { FileParameters, LibraryFile, UploadOutcome } from '../library/client';
import { isSha256 } from '../library/client';

export const MAX_ORDER_QUANTITY = 1000;
export const MAX_MATERIAL_LENGTH = 32;

export interface Slot {
  material_type: string;
}

export interface ProductionDevice {
  device_id: number;
  printer_model_key: string | null;
  participating: boolean;
  bed_state: 'clear' | 'awaiting_removal';
  declared_slots: Slot[] | null;
  last_poll_slots: Slot[] | null;
  idle_reason: string | null;
}

export interface ProductionOverview {
  devices: ProductionDevice[] | null;
}

export const OVERVIEW_UNAVAILABLE = { unavailable: true } as const;

const slotsOf = (value: unknown): Slot[] | null =>
  Array.isArray(value) ? asList(value, (item) => ({ material_type: typeof asObject(item)?.material_type === 'string' ? (asObject(item)!.material_type as string) : '' })) : null;

function deviceOf(value: unknown): ProductionDevice | null {
  const item = asObject(value);
  if (!item || typeof item.device_id !== 'number') return null;
  return {
    device_id: item.device_id,
    printer_model_key: asText(item.printer_model_key),
    participating: item.participating === true,
    bed_state: item.bed_state === 'clear' ? 'clear' : 'awaiting_removal',
    declared_slots: slotsOf(item.declared_slots),
    last_poll_slots: slotsOf(item.last_poll_slots),
    idle_reason: asText(item.idle_reason),
  };
}

export async function fetchProductionOverview(token: string | null, init: RequestInit = {}): Promise<ProductionOverview | typeof OVERVIEW_UNAVAILABLE> {
  try {
    const body = asObject(await hubGet('/api/v1/production/overview', token, init));
    return { devices: Array.isArray(body?.devices) ? asList(body.devices, deviceOf) : null };
  } catch (error) {
    if (isUnavailableStatus(error)) return OVERVIEW_UNAVAILABLE;
    throw error;
  }
}

export function deviceSlots(device: ProductionDevice): { slots: Slot[]; source: 'sensors' | 'operator' | 'none' } {
  const counted = (slots: Slot[] | null) => (slots ?? []).filter((slot) => slot.material_type.trim() !== '');
  const sensors = counted(device.last_poll_slots);
  if (sensors.length > 0) return { slots: sensors, source: 'sensors' };
  const declared = counted(device.declared_slots);
  if (declared.length > 0) return { slots: declared, source: 'operator' };
  return { slots: [], source: 'none' };
}

export function durationText(seconds: number, t: (key: string, values?: Record<string, unknown>) => string): string {
  if (seconds < 30) return t('printFiles.print.duration.underMinute');
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return t('printFiles.print.duration.minutes', { m: minutes });
  return t('printFiles.print.duration.hours', { h: Math.floor(minutes / 60), m: minutes % 60 });
}

export function printerDisplayName(record: { id: string | number; printer_name?: unknown; name?: unknown; printer_serial?: unknown }): string {
  for (const value of [record.printer_name, record.name, record.printer_serial]) if (typeof value === 'string' && value !== '') return value;
  return `#${record.id}`;
}

export type PrintFile = { kind: 'disk'; path: string; header: GcodeHeader } | { kind: 'library'; asset: LibraryFile };

export type PrintJobField = 'name' | 'quantity' | 'material' | 'model';

export class PrintJobInvalid extends Error {
  constructor(readonly field: PrintJobField) {
    super(`Invalid print job: ${field}`);
    this.name = 'PrintJobInvalid';
  }
}

export interface PrintJobInput {
  file: PrintFile;
  name: string;
  quantity: number;
  material: string;
  dueAt: string | null;
  modelKey: string;
  modelSource: 'file' | 'user';
  deviceIds: number[];
}

export interface OrderBody {
  name: string;
  gcode_hash: string;
  quantity: number;
  material_type: string;
  due_at: string | null;
  printer_model_key: string;
  device_ids: number[];
}

export type OrderStage = 'uploading' | 'describing' | 'ordering';

export interface OrderSteps<T> {
  upload: (path: string) => Promise<UploadOutcome>;
  describe: (sha256: string, parameters: FileParameters) => Promise<unknown>;
  order: (body: OrderBody) => Promise<T>;
  onStage: (stage: OrderStage) => void;
  onDescribeFailed: (error: unknown) => void;
}

const lengthWithin = (text: string, max: number) => text.length >= 1 && text.length <= max;
const positive = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
const wholePositive = (v: number | null | undefined): v is number => positive(v) && Number.isInteger(v);

function parametersOf(input: PrintJobInput): FileParameters {
  const model: FileParameters = { printer_model_key: input.modelKey, printer_model_source: input.modelSource };
  if (input.file.kind === 'library') return input.file.asset.printer_model_key ? {} : model;
  const h = input.file.header;
  const material = (h.filament_type ?? '').trim();
  return {
    ...model,
    nozzle_mm: positive(h.nozzle_mm) && h.nozzle_mm <= 5 ? h.nozzle_mm : null,
    est_grams: positive(h.est_grams) ? h.est_grams : null,
    est_print_secs: wholePositive(h.est_print_secs) ? h.est_print_secs : null,
    layer_count: wholePositive(h.layer_count) ? h.layer_count : null,
    layer_height_mm: positive(h.layer_height_mm) ? h.layer_height_mm : null,
    slicer_material: lengthWithin(material, 64) ? material : null,
  };
}

export async function submitPrintOrder<T>(input: PrintJobInput, steps: OrderSteps<T>): Promise<T> {
  const name = input.name.trim();
  const material = input.material.trim();
  if (!lengthWithin(name, 256)) throw new PrintJobInvalid('name');
  if (!Number.isInteger(input.quantity) || input.quantity < 1 || input.quantity > MAX_ORDER_QUANTITY) throw new PrintJobInvalid('quantity');
  if (!lengthWithin(material, MAX_MATERIAL_LENGTH)) throw new PrintJobInvalid('material');
  if (!lengthWithin(input.modelKey, 128)) throw new PrintJobInvalid('model');

  let sha256: unknown;
  if (input.file.kind === 'library') sha256 = input.file.asset.sha256;
  else {
    steps.onStage('uploading');
    sha256 = (await steps.upload(input.file.path)).sha256;
  }
  if (!isSha256(sha256)) throw new Error('File hash is not a sha256');
  const parameters = Object.fromEntries(Object.entries(parametersOf(input)).filter(([, v]) => v !== null && v !== undefined));
  if (Object.keys(parameters).length > 0) {
    steps.onStage('describing');
    try {
      await steps.describe(sha256, parameters);
    } catch (error) {
      steps.onDescribeFailed(error);
    }
  }
  steps.onStage('ordering');
  return steps.order({ name, gcode_hash: sha256, quantity: input.quantity, material_type: material, due_at: input.dueAt, printer_model_key: input.modelKey, device_ids: input.deviceIds });
}

export function orderNameOf(file: PrintFile): string {
  const name = file.kind === 'disk' ? file.header.file_name : file.asset.filename;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function dueAtOf(text: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const date = new Date(year, month, day, 23, 59, 59);
  if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) return null;
  return date.toISOString();
}

export const fileMaterialOf = (file: PrintFile) => ((file.kind === 'disk' ? file.header.filament_type : file.asset.slicer_material) ?? '').trim();

export function defaultMaterialOf(file: PrintFile): string {
  const material = fileMaterialOf(file).toUpperCase();
  return material.length > MAX_MATERIAL_LENGTH ? '' : material;
}

export function createProductionOrder(token: string | null, order: OrderBody): Promise<unknown> {
  const body: Partial<OrderBody> = { name: order.name, gcode_hash: order.gcode_hash, quantity: order.quantity, material_type: order.material_type, printer_model_key: order.printer_model_key };
  if (order.due_at) body.due_at = order.due_at;
  if (order.device_ids.length > 0) body.device_ids = order.device_ids;
  return hubPost('/api/v1/production/orders', body, token);
}

export interface Notice {
  kind: 'message';
  text: string;
  tone: 'warning' | 'error';
}

export function writeFailureNotice(error: unknown, t: (key: string) => string, conflictKey: string): Notice {
  const status = httpStatusOf(error);
  if (status === 403) return { kind: 'message', text: t('printFiles.print.notice.forbidden'), tone: 'warning' };
  if (status === 409) return { kind: 'message', text: t(conflictKey), tone: 'warning' };
  return { kind: 'message', text: t('printFiles.print.notice.notSaved'), tone: 'error' };
}
