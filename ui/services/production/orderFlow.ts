// The print dialog's order flow: check the job, get the file's content hash,
// save what the file says about itself, and place the production order.
import { stripExtension } from '../gcode/fileName';
import { isSha256 } from '../gcode/client';
import type { NewOrder } from './productionApi';

export const ORDER_QUANTITY_MAX = 1000;
export const ORDER_MATERIAL_MAX = 32;

export interface LibraryAsset {
  sha256: string;
  filename: string;
  printer_model_key?: string | null;
  slicer_material?: string | null;
}

export interface GcodeHeader {
  file_name: string;
  nozzle_mm?: number | null;
  est_grams?: number | null;
  est_print_secs?: number | null;
  layer_height_mm?: number | null;
  layer_count?: number | null;
  filament_type?: string | null;
}

export type JobFile = { kind: 'library'; asset: LibraryAsset } | { kind: 'disk'; path: string; header: GcodeHeader };

export interface PrintJob {
  name: string;
  quantity: number;
  material: string;
  modelKey: string;
  modelSource: 'file' | 'user' | string;
  dueAt: string | null;
  deviceIds: number[];
  file: JobFile;
}

export type PrintJobField = 'name' | 'quantity' | 'material' | 'model';

const INVALID_TEXT: Record<PrintJobField, string> = {
  name: 'Order name must be 1-256 characters',
  quantity: 'Order quantity must be a whole number from 1 to 1000',
  material: 'Order material must be 1-32 characters',
  model: 'Printer model key must be 1-128 characters',
};

export class PrintJobInvalid extends Error {
  constructor(readonly field: PrintJobField) {
    super(INVALID_TEXT[field]);
  }
}

const within = (text: string, max: number) => text.length >= 1 && text.length <= max;

export function checkPrintJob(job: PrintJob): PrintJob {
  const name = job.name.trim();
  const material = job.material.trim();
  const modelKey = job.modelKey.trim();
  if (!within(name, 256)) throw new PrintJobInvalid('name');
  if (!Number.isInteger(job.quantity) || job.quantity < 1 || job.quantity > ORDER_QUANTITY_MAX) throw new PrintJobInvalid('quantity');
  if (!within(material, ORDER_MATERIAL_MAX)) throw new PrintJobInvalid('material');
  if (!within(modelKey, 128)) throw new PrintJobInvalid('model');
  return { ...job, name, material, modelKey };
}

export interface FileDescription {
  printer_model_key?: string;
  printer_model_source?: 'file' | 'user';
  nozzle_mm?: number;
  est_grams?: number;
  est_print_secs?: number;
  layer_height_mm?: number;
  layer_count?: number;
  slicer_material?: string;
}

const positive = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
const positiveInt = (v: number | null | undefined): v is number => positive(v) && Number.isInteger(v);

export function describeJob(job: PrintJob): FileDescription {
  const source = job.modelSource === 'file' || job.modelSource === 'user' ? job.modelSource : null;
  const model: FileDescription = source ? { printer_model_key: job.modelKey, printer_model_source: source } : {};
  if (job.file.kind === 'library') return job.file.asset.printer_model_key ? {} : model;
  const h = job.file.header;
  const description: FileDescription = { ...model };
  if (positive(h.nozzle_mm) && h.nozzle_mm <= 5) description.nozzle_mm = h.nozzle_mm;
  if (positive(h.est_grams)) description.est_grams = h.est_grams;
  if (positiveInt(h.est_print_secs)) description.est_print_secs = h.est_print_secs;
  if (positive(h.layer_height_mm)) description.layer_height_mm = h.layer_height_mm;
  if (positiveInt(h.layer_count)) description.layer_count = h.layer_count;
  const slicer = (h.filament_type ?? '').trim();
  if (slicer.length >= 1 && slicer.length <= 64) description.slicer_material = slicer;
  return description;
}

export type FlowStage = 'uploading' | 'describing' | 'ordering';

export interface FlowSteps<T> {
  upload: (path: string) => Promise<{ sha256?: unknown }>;
  describe: (hash: string, description: FileDescription) => Promise<unknown>;
  onDescribeFailed: (error: unknown) => void;
  onStage: (stage: FlowStage) => void;
  order: (body: NewOrder) => Promise<T>;
}

export async function placeProductionOrder<T>(input: PrintJob, steps: FlowSteps<T>): Promise<T> {
  const job = checkPrintJob(input);
  let hash: unknown;
  if (job.file.kind === 'library') hash = job.file.asset.sha256;
  else {
    steps.onStage('uploading');
    hash = (await steps.upload(job.file.path)).sha256;
  }
  if (!isSha256(hash)) throw new Error('File hash is not a sha256');
  const description = describeJob(job);
  if (Object.keys(description).length > 0) {
    steps.onStage('describing');
    try {
      await steps.describe(hash, description);
    } catch (error) {
      steps.onDescribeFailed(error);
    }
  }
  steps.onStage('ordering');
  return steps.order({
    name: job.name,
    gcode_hash: hash,
    quantity: job.quantity,
    material_type: job.material,
    due_at: job.dueAt,
    printer_model_key: job.modelKey,
    device_ids: job.deviceIds,
  });
}

/** "YYYY-MM-DD" → the ISO time of 23:59:59 local time that day; null for another form or a day that does not exist. */
export function dueDateToIso(text: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const date = new Date(year, month, day, 23, 59, 59);
  if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) return null;
  return date.toISOString();
}

export function materialFromFile(file: JobFile): string {
  const raw = file.kind === 'disk' ? file.header.filament_type : file.asset.slicer_material;
  const material = (raw ?? '').trim().toUpperCase();
  return material.length > ORDER_MATERIAL_MAX ? '' : material;
}

export function orderNameFromFile(file: JobFile): string {
  return stripExtension(file.kind === 'disk' ? file.header.file_name : file.asset.filename);
}
