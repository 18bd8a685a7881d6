// What the load dialog's inventory field shows for a typed spool number or
// code: the spool with its notes, similar spools, or a not-found text.
import { useEffect, useState } from 'react';
import type { SlotAddress } from '../loadRules';
import type { Spool } from '../../../services/production/inventoryApi';
import { spoolMatches } from '../../../services/production/inventoryRules';
import { findSpool, normaliseSpoolCode, parseSpoolQuery } from '../../../services/production/spoolNumber';

export const NOT_FOUND_QUIET_MS = 600;
export const MAX_SIMILAR = 6;

export type SpoolNote = { kind: 'boundHere' } | { kind: 'boundElsewhere'; deviceId: number; slotId: string } | { kind: 'boundDeleted' } | { kind: 'empty' };

export type QueryView =
  | { kind: 'none' }
  | { kind: 'found'; spool: Spool; notes: SpoolNote[] }
  | { kind: 'notFoundNumber'; number: number }
  | { kind: 'matches'; spools: Spool[] }
  | { kind: 'nothingFound' }
  | { kind: 'notFoundCode'; code: string };

function notesOf(spool: Spool, address: SlotAddress | null): SpoolNote[] {
  const notes: SpoolNote[] = [];
  const binding = spool.binding;
  if (binding && address && binding.device_id === address.device_id && binding.system === address.system && String(binding.slot_id) === address.slot_id)
    notes.push({ kind: 'boundHere' });
  else if (binding && binding.device_id === null) notes.push({ kind: 'boundDeleted' });
  else if (binding && binding.device_id !== null) notes.push({ kind: 'boundElsewhere', deviceId: binding.device_id, slotId: String(binding.slot_id) });
  if (spool.depleted || !((spool.remaining_g ?? 0) > 0)) notes.push({ kind: 'empty' });
  return notes;
}

/** The view of a query; a number not in the list is only "not found" once `quiet` (no typing for a while). */
export function spoolQueryView(spools: readonly Spool[], query: string, address: SlotAddress | null, quiet: boolean): QueryView {
  const parsed = parseSpoolQuery(query);
  if (!parsed) return { kind: 'none' };
  const found = findSpool([...spools], query);
  if (found) return { kind: 'found', spool: found, notes: notesOf(found, address) };
  if (parsed.kind === 'number') return quiet ? { kind: 'notFoundNumber', number: parsed.number } : { kind: 'none' };
  const similar = spools.filter((spool) => spool.state === 'in_stock' && !spool.depleted && !spool.binding && spoolMatches(spool, parsed.code)).slice(0, MAX_SIMILAR);
  if (similar.length) return { kind: 'matches', spools: similar };
  const code = normaliseSpoolCode(parsed.code);
  return code ? { kind: 'notFoundCode', code } : { kind: 'nothingFound' };
}

/** True once the text has not changed for the quiet time. */
export function useQuiet(text: string, ms = NOT_FOUND_QUIET_MS): boolean {
  const [quietText, setQuietText] = useState(text);
  useEffect(() => {
    const timer = setTimeout(() => setQuietText(text), ms);
    return () => clearTimeout(timer);
  }, [text, ms]);
  return quietText === text;
}
