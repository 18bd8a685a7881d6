// Spool records the printer-side companion keeps per slot, and the QIDI slot
// view built from them and the box's live state.
import { isObj } from '../../services/printers/moonraker/fields';
import type { SystemState } from './drivers';
import { createSharedPoll, useSharedPoll, type PollClient } from './sharedPoll';

export interface CompanionSpool {
  /** 1-based. */
  slot: number;
  remaining_g: number | null;
  total_g: number | null;
  used_g: number | null;
  [field: string]: unknown;
}

export type CompanionSpoolsOutcome = { kind: 'ok'; slots: CompanionSpool[] } | { kind: 'forbidden' } | { kind: 'unavailable'; error: string };

export const COMPANION_SPOOLS_POLL_MS = 30000;
const ERROR_LIMIT = 300;

const cut = (text: string) => text.slice(0, ERROR_LIMIT);

function parseJson(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
}

export async function loadCompanionSpools(client: PollClient): Promise<CompanionSpoolsOutcome> {
  let response: Response;
  let body: string;
  try {
    response = await client.fetch('/quorvane/spools');
    body = await response.text();
  } catch (error) {
    return { kind: 'unavailable', error: error instanceof Error ? error.message : String(error) };
  }
  if (response.status === 403) return { kind: 'forbidden' };
  const json = parseJson(body);
  if (!response.ok) {
    const message = isObj(json) && typeof json.error === 'string' ? json.error : body;
    return { kind: 'unavailable', error: message ? cut(message) : `HTTP ${response.status}` };
  }
  if (isObj(json) && Array.isArray(json.slots)) return { kind: 'ok', slots: json.slots as CompanionSpool[] };
  return { kind: 'unavailable', error: cut(body) };
}

const companionSpoolsPoll = createSharedPoll<CompanionSpool[]>(COMPANION_SPOOLS_POLL_MS, async (client) => {
  const outcome = await loadCompanionSpools(client);
  return outcome.kind === 'ok' ? outcome.slots : null;
});

export function useCompanionSpools(client: PollClient, enabled = true) {
  const { value, refresh } = useSharedPoll(companionSpoolsPoll, client, enabled);
  return { slots: value, refresh };
}

export async function writeCompanionSpool(client: PollClient, slot: number, body: unknown): Promise<'ok' | 'forbidden' | 'failed'> {
  try {
    const response = await client.fetch(`/quorvane/spools/${slot}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (response.status === 403) return 'forbidden';
    return response.ok ? 'ok' : 'failed';
  } catch {
    return 'failed';
  }
}

/** "slot<n>" → n + 1, else null. */
export function slotNumberFromId(id: string): number | null {
  const match = /^slot(\d+)$/.exec(id);
  return match ? Number(match[1]) + 1 : null;
}

export type QidiSlotKind = 'ready' | 'empty' | 'unknown';

export interface QidiSlotView {
  kind: QidiSlotKind;
  material?: string | null;
  color?: string | null;
  progress?: null;
  remaining?: { grams: number; percent: number | null; usedGrams: number | null } | null;
}

const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const KIND_OF = { present: 'ready', empty: 'empty', unknown: 'unknown' } as const;

export function qidiSlotView(state: SystemState | null, slotIds: readonly string[] | null, spools: readonly CompanionSpool[] | null): Record<string, QidiSlotView> {
  const views: Record<string, QidiSlotView> = {};
  for (const [id, slot] of Object.entries(state?.slots ?? {})) {
    const number = slotNumberFromId(id);
    const spool = spools?.find((item) => item.slot === number && item.remaining_g !== null && item.remaining_g !== undefined);
    views[id] = {
      kind: KIND_OF[slot.presence],
      material: slot.material,
      color: slot.color !== null && HEX_COLOR.test(slot.color) ? slot.color : null,
      progress: null,
      remaining: spool
        ? {
            grams: spool.remaining_g!,
            percent: spool.total_g && spool.total_g > 0 ? Math.round((spool.remaining_g! / spool.total_g) * 100) : null,
            usedGrams: spool.used_g,
          }
        : null,
    };
  }
  for (const id of slotIds ?? []) if (!views[id]) views[id] = { kind: 'unknown' };
  return views;
}
