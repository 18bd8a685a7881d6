// The company's filament inventory on the hub: spools, binding a spool to a
// printer slot and returning it to stock.
import { hubGet, hubPost } from '../../../shell/apiClient';
import { isObj } from '../../moonraker/fields';
import type { SlotAddress } from '../loadRules';

export interface Spool {
  code: string;
  number?: number | null;
  state?: string;
  depleted?: boolean;
  binding: { device_id: number | null; system: string; slot_id: string } | null;
  remaining_g?: number | null;
  net_weight_g?: number | null;
  spool_weight_g?: number | null;
  color_hex?: string | null;
  color_name?: string | null;
  density?: number | null;
  material?: string | null;
  material_family?: string | null;
  manufacturer?: string | null;
  name?: string | null;
  catalog_key?: string | null;
  location?: string | null;
}

/** The hub has no inventory. */
export const NOT_DEPLOYED = Symbol('not deployed');

const BASE = '/api/v1/filament';

/** The HTTP status a hub failure carries ("HTTP 403: …"), else null. */
export function failureStatus(error: unknown): number | null {
  const match = /^HTTP (\d{3})/.exec(error instanceof Error ? error.message : String(error));
  return match ? Number(match[1]) : null;
}

export async function listSpools(token: string | null): Promise<Spool[] | typeof NOT_DEPLOYED> {
  try {
    const body = await hubGet<unknown>(`${BASE}/spools`, token);
    return isObj(body) && Array.isArray(body.spools) ? (body.spools as Spool[]) : [];
  } catch (error) {
    const status = failureStatus(error);
    if (status === 404 || status === 503) return NOT_DEPLOYED;
    throw error;
  }
}

const spoolOf = (body: unknown): Spool => (isObj(body) && isObj(body.spool) ? body.spool : body) as Spool;

export async function bindSpool(token: string | null, code: string, address: SlotAddress): Promise<Spool> {
  return spoolOf(await hubPost(`${BASE}/spools/${encodeURIComponent(code)}/bind`, address, token));
}

export async function unbindSpool(token: string | null, code: string, gramsLeft?: number | null): Promise<Spool> {
  const body = gramsLeft === null || gramsLeft === undefined ? {} : { grams_left: gramsLeft };
  return spoolOf(await hubPost(`${BASE}/spools/${encodeURIComponent(code)}/unbind`, body, token));
}
