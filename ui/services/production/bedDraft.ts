// The bed-clear dialog's model: one target per printer, its draft (verdict,
// scrap reason, loaded material), the checks and the request body.
import { httpStatusOf } from '../hub/errors';
import { SCRAP_REASONS, type BedClearRequest, type LastAttempt, type ProductionDevice, type ScrapReason, type Slot } from './productionApi';
import { messageOf, warning, writeErrorNotice, type Notice, type Translate } from './writeErrors';

export const MAX_SLOTS = 16;
const NOTE_MAX = 512;
const MATERIAL_MAX = 32;

export interface BedTarget {
  deviceId: number;
  name: string;
  pending: LastAttempt | null;
  needsSlots: boolean;
  sensorSlots: Slot[] | null;
  declaredSlots: Slot[] | null;
}

export interface DraftSlot {
  slot: string;
  materialType: string;
  color: string;
}

export interface BedDraft {
  verdict: 'good' | 'scrap' | null;
  scrapReason: ScrapReason | null;
  scrapNote: string;
  slots: DraftSlot[];
}

export type BedProblem = 'verdict' | 'scrapReason' | 'scrapNote' | 'material' | 'color';

const hasSensors = (device: ProductionDevice) => (device.last_poll_slots?.length ?? 0) > 0;

export function bedTarget(device: ProductionDevice, name: string, materialMode = false): BedTarget {
  const attempt = device.last_attempt;
  const sensors = hasSensors(device);
  return {
    deviceId: device.device_id,
    name,
    pending: attempt && attempt.on_bed && attempt.verdict === null ? attempt : null,
    needsSlots: materialMode || (device.bed_state !== 'clear' && !sensors),
    sensorSlots: sensors ? device.last_poll_slots : null,
    declaredSlots: device.declared_slots,
  };
}

export function newBedDraft(target: BedTarget): BedDraft {
  const declared = (target.declaredSlots ?? []).slice(0, MAX_SLOTS);
  const slots =
    declared.length > 0
      ? declared.map((s, i) => ({ slot: s.slot ?? String(i), materialType: s.material_type ?? '', color: s.color ?? '' }))
      : [{ slot: '0', materialType: '', color: '' }];
  return { verdict: null, scrapReason: null, scrapNote: '', slots };
}

const validMaterial = (text: string) => {
  const value = text.trim().toUpperCase();
  return value.length >= 1 && value.length <= MATERIAL_MAX;
};
const validColour = (text: string) => {
  const value = text.trim().toUpperCase();
  return value === '' || /^#[0-9A-F]{6}$/.test(value);
};

export function bedProblem(target: BedTarget, draft: BedDraft): BedProblem | null {
  if (target.pending) {
    if (draft.verdict === null) return 'verdict';
    if (draft.verdict === 'scrap') {
      if (draft.scrapReason === null) return 'scrapReason';
      const note = draft.scrapNote.trim();
      if (draft.scrapReason === 'other' && (note === '' || note.length > NOTE_MAX)) return 'scrapNote';
    }
  }
  if (target.needsSlots) {
    if (draft.slots.length === 0 || draft.slots.some((s) => !validMaterial(s.materialType))) return 'material';
    if (draft.slots.some((s) => !validColour(s.color))) return 'color';
  }
  return null;
}

export function bedClearRequest(target: BedTarget, draft: BedDraft): BedClearRequest {
  const pending = target.pending !== null;
  const scrap = pending && draft.verdict === 'scrap';
  const slots =
    target.needsSlots && draft.slots.length > 0
      ? draft.slots.map((s) => {
          const typed = s.materialType.trim().toUpperCase();
          const declared = target.declaredSlots?.find((d) => d.slot === s.slot && (d.material_type ?? '').toUpperCase() === typed);
          const colour = s.color.trim().toUpperCase();
          return {
            slot: s.slot,
            material_type: declared ? declared.material_type : typed,
            color: colour === '' ? null : colour,
            catalog_key: declared ? (declared.catalog_key ?? null) : null,
          };
        })
      : null;
  return {
    verdict: pending ? draft.verdict : null,
    scrap_reason: scrap ? draft.scrapReason : null,
    scrap_note: scrap && draft.scrapReason === 'other' ? draft.scrapNote.trim() : null,
    slots,
  };
}

/** A failed bed-clear as a notice, and whether the printer must name its material from now on. */
export function bedFailure(error: unknown, t: Translate): { notice: Notice; needsSlots: boolean } {
  if (httpStatusOf(error) === 400 && messageOf(error).includes('slots are required')) {
    return { notice: warning(t('production.bed.slotsRequired')), needsSlots: true };
  }
  return { notice: writeErrorNotice(error, t, 'production.writeFailed'), needsSlots: false };
}

/** The id of a new slot: one more than the largest numeric id (others count as 0); "0" for an empty list. */
export function nextSlotId(slots: DraftSlot[]): string {
  if (slots.length === 0) return '0';
  const ids = slots.map((s) => (/^\d+$/.test(s.slot) ? Number(s.slot) : 0));
  return String(Math.max(...ids) + 1);
}

export { SCRAP_REASONS };
