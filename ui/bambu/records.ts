// The Bambu context's record rules, free of React.
import type { LanMode, PrinterDto, PrinterState, SeenDto } from '../services/printers/bambu/types';

/** A printer as the screens list it: its record merged with its presence on the network. */
export interface BambuPrinter extends PrinterDto {
  state: PrinterState | null;
  online: boolean;
  mode: LanMode;
  lastSeenMs: number | null;
}

/** A fresh list: records not known yet (by id) first, then the known ones. */
export function placeNewFirst(known: readonly PrinterDto[], listed: readonly PrinterDto[]): PrinterDto[] {
  const ids = new Set(known.map((record) => record.id));
  return [...listed.filter((record) => !ids.has(record.id)), ...listed.filter((record) => ids.has(record.id))];
}

/** Replaces the record with the same id, or appends it. */
export function upsert(records: readonly PrinterDto[], record: PrinterDto): PrinterDto[] {
  const at = records.findIndex((existing) => existing.id === record.id);
  if (at < 0) return [...records, record];
  return records.map((existing, index) => (index === at ? record : existing));
}

/** The send-level records with their presence (online, mode, last seen) by serial. */
export function mergePresence(records: readonly PrinterDto[], seen: readonly SeenDto[]): BambuPrinter[] {
  const bySerial = new Map(seen.map((item) => [item.serial, item]));
  return records
    .filter((record) => record.level === 'send')
    .map((record) => {
      const presence = bySerial.get(record.serial);
      return {
        ...record,
        state: null,
        online: presence?.online ?? false,
        mode: presence?.mode ?? 'unknown',
        lastSeenMs: presence?.lastSeenMs ?? null,
      };
    });
}

export const RECHECK_GAP_MS = 2000;
export const REDISCOVER_MS = 10_000;

/** A "missing" connect status is asked again on focus at most once per gap. */
export function mayRecheck(lastAskMs: number | null, nowMs: number): boolean {
  return lastAskMs === null || nowMs - lastAskMs >= RECHECK_GAP_MS;
}
