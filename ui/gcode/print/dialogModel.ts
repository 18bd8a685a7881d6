// The rules of the print dialog: the quantity, the material suggestion, which
// printers fit the file and which are free, the blocker and the hint line.
import type { JobFile } from '../../services/production/orderFlow';
import { materialFromFile, ORDER_MATERIAL_MAX, ORDER_QUANTITY_MAX } from '../../services/production/orderFlow';
import type { ProductionDevice, Slot } from '../../services/production/productionApi';
import type { GcodeHeader } from '../../services/gcode/staging';
import type { LibraryFile } from '../../services/gcode/client';

/** A print file of the dialog: the order flow's file with everything the dialog shows of it. */
export type PrintFile = JobFile & ({ kind: 'disk'; path: string; header: GcodeHeader } | { kind: 'library'; asset: LibraryFile });

/** The slots the sensors last reported, else the operator's, else none; blank materials do not count. */
export function deviceSlots(device: ProductionDevice): { slots: Slot[]; source: 'sensors' | 'operator' | 'none' } {
  const counted = (slots: Slot[] | null) => (slots ?? []).filter((slot) => slot.material_type.trim() !== '');
  const sensors = counted(device.last_poll_slots);
  if (sensors.length > 0) return { slots: sensors, source: 'sensors' };
  const declared = counted(device.declared_slots);
  if (declared.length > 0) return { slots: declared, source: 'operator' };
  return { slots: [], source: 'none' };
}

const fileMaterialOf = (file: PrintFile) => ((file.kind === 'disk' ? file.header.filament_type : file.asset.slicer_material) ?? '').trim();

export const MAX_TICKED = 100;

export function parseQuantity(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= ORDER_QUANTITY_MAX ? value : null;
}

const sameText = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function mostCommonSpelling(devices: readonly ProductionDevice[], material: string): string | null {
  const counts = new Map<string, number>();
  for (const device of devices) {
    const spellings = new Set(
      deviceSlots(device)
        .slots.map((slot) => slot.material_type)
        .filter((m) => m.length <= ORDER_MATERIAL_MAX && sameText(m, material)),
    );
    for (const spelling of spellings) counts.set(spelling, (counts.get(spelling) ?? 0) + 1);
  }
  let best: string | null = null;
  let bestCount = 0;
  for (const [spelling, count] of counts) {
    if (count > bestCount) {
      best = spelling;
      bestCount = count;
    }
  }
  return best;
}

export function suggestMaterial(file: PrintFile | null, model: string | null, devices: readonly ProductionDevice[] | null): string {
  if (!file) return '';
  const material = fileMaterialOf(file);
  if (!material) return '';
  const all = devices ?? [];
  const sameModel = model ? all.filter((device) => device.printer_model_key !== null && sameText(device.printer_model_key, model)) : [];
  const found = mostCommonSpelling(sameModel, material) ?? mostCommonSpelling(all, material);
  if (found) return found;
  return materialFromFile(file);
}

export interface Candidate {
  id: string | number;
  deviceId: number;
  name: string;
  modelKey: string | null;
}

export type FitReason =
  | { kind: 'model'; fileModel: string }
  | { kind: 'model_unknown' }
  | { kind: 'not_participating' }
  | { kind: 'bed' }
  | { kind: 'material_unknown' }
  | { kind: 'material_empty' }
  | { kind: 'material'; loaded: string; declared: boolean };

export interface PrinterFit {
  deviceId: number;
  name: string;
  compatible: boolean;
  readyNow: boolean;
  busy: boolean;
  reason: FitReason | null;
}

export function printerFit(candidate: Candidate, model: string | null, modelName: string | null, material: string, devices: readonly ProductionDevice[] | null): PrinterFit {
  const device = devices?.find((d) => d.device_id === candidate.deviceId);
  const printerModel = ((device ? device.printer_model_key : candidate.modelKey) ?? '').trim() || null;
  const base = { deviceId: candidate.deviceId, name: candidate.name, busy: device ? device.idle_reason === null : false };
  const fit = (compatible: boolean, readyNow: boolean, reason: FitReason | null): PrinterFit => ({ ...base, compatible, readyNow, reason });
  if (model) {
    if (!printerModel) return fit(false, false, { kind: 'model_unknown' });
    if (!sameText(printerModel, model)) return fit(false, false, { kind: 'model', fileModel: modelName ?? model });
  }
  const wanted = material.trim();
  if (!model || !wanted || devices === null) return fit(true, false, null);
  if (!device || !device.participating) return fit(true, false, { kind: 'not_participating' });
  if (device.bed_state !== 'clear') return fit(true, false, { kind: 'bed' });
  const { slots, source } = deviceSlots(device);
  if (source === 'none') {
    const listed = device.last_poll_slots !== null || device.declared_slots !== null;
    return fit(true, false, { kind: listed ? 'material_empty' : 'material_unknown' });
  }
  if (!slots.some((slot) => slot.material_type === wanted)) {
    const loaded = [...new Set(slots.map((slot) => slot.material_type.trim()))].join(', ');
    return fit(true, false, { kind: 'material', loaded, declared: source === 'operator' });
  }
  return fit(true, true, null);
}

export function sortFits(fits: PrinterFit[]): PrinterFit[] {
  const group = (fit: PrinterFit) => (fit.readyNow ? 0 : fit.compatible ? 1 : 2);
  return [...fits].sort((a, b) => group(a) - group(b) || a.name.localeCompare(b.name));
}

export const tickedCompatible = (fits: readonly PrinterFit[], ticked: ReadonlySet<number>) =>
  fits
    .filter((fit) => fit.compatible && ticked.has(fit.deviceId))
    .map((fit) => fit.deviceId)
    .sort((a, b) => a - b);

export type Blocker = 'file' | 'model' | 'quantity' | 'material' | 'printers';

export function blockerOf(state: {
  file: PrintFile | null;
  model: string | null;
  quantity: string;
  material: string;
  mode: 'any' | 'chosen';
  tickedCount: number;
}): Blocker | null {
  if (!state.file) return 'file';
  if (!state.model) return 'model';
  if (parseQuantity(state.quantity) === null) return 'quantity';
  const material = state.material.trim();
  if (material.length < 1 || material.length > ORDER_MATERIAL_MAX) return 'material';
  if (state.mode === 'chosen' && (state.tickedCount < 1 || state.tickedCount > MAX_TICKED)) return 'printers';
  return null;
}

export type Hint = { kind: 'text'; key: string } | { kind: 'summary'; ready: number; considered: number; free: number; waitKey: string | null };

export function hintOf(state: {
  overviewLoading: boolean;
  devicesKnown: boolean;
  hasFile: boolean;
  model: string | null;
  material: string;
  mode: 'any' | 'chosen';
  fits: readonly PrinterFit[];
  ticked: ReadonlySet<number>;
}): Hint {
  const text = (key: string): Hint => ({ kind: 'text', key: `printFiles.print.hint.${key}` });
  if (state.overviewLoading) return text('loading');
  if (!state.devicesKnown) return text('summaryUnavailable');
  if (!state.hasFile) return text('chooseFile');
  if (!state.model) return text('nameModel');
  if (!state.material.trim()) return text('nameMaterial');
  const considered = state.mode === 'chosen' ? state.fits.filter((fit) => fit.compatible && state.ticked.has(fit.deviceId)) : state.fits;
  if (state.mode === 'chosen' && considered.length === 0) return text('tickPrinters');
  const ready = considered.filter((fit) => fit.readyNow);
  const free = ready.filter((fit) => !fit.busy).length;
  const waitKey = ready.length === 0 ? 'printFiles.print.hint.waitFitting' : free === 0 ? 'printFiles.print.hint.waitBusy' : null;
  return { kind: 'summary', ready: ready.length, considered: considered.length, free, waitKey };
}

/** Material spellings loaded on participating compatible devices: sensor ones first, then declared ones. */
export function loadedMaterials(fits: readonly PrinterFit[], devices: readonly ProductionDevice[] | null): { spelling: string; declared: boolean }[] {
  const compatible = new Set(fits.filter((fit) => fit.compatible).map((fit) => fit.deviceId));
  const chosen = (devices ?? []).filter((device) => device.participating && compatible.has(device.device_id));
  const usable = (m: string) => m !== '' && m.length <= ORDER_MATERIAL_MAX && m.trim() === m;
  const result: { spelling: string; declared: boolean }[] = [];
  const seen = new Set<string>();
  for (const declared of [false, true]) {
    for (const device of chosen) {
      const { slots, source } = deviceSlots(device);
      if ((source === 'operator') !== declared) continue;
      for (const { material_type: m } of slots) {
        if (!usable(m) || seen.has(m)) continue;
        seen.add(m);
        result.push({ spelling: m, declared });
      }
    }
  }
  return result;
}
