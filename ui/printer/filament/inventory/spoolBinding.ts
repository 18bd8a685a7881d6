// Binding a Reelmark or QIDI slot to a spool of the company's inventory and
// returning that spool to stock. Inventory failures never block a load.
import { useCallback, useEffect, useState } from 'react';
import { useAuth } from '../../../services/session/AuthProvider';
import { logger } from '../../../framework/logger';
import type { SlotAddress } from '../loadRules';
import { httpStatusOf, Unavailable } from '../../../services/hub/errors';
import { bindSpool, listSpools, unbindSpool, type Spool } from '../../../services/production/inventoryApi';
import { findSpool, parseSpoolQuery } from '../../../services/production/spoolNumber';

export type UnavailableReason = 'no_device' | 'no_slot' | 'not_deployed' | 'forbidden' | 'unreachable';
export type BindingStatus = 'loading' | 'ready' | { kind: 'unavailable'; reason: UnavailableReason };
export type BindOutcome = 'ok' | 'role' | 'missing' | 'failed';
export type ReturnOutcome = 'ok' | 'role' | 'failed';

export const sameAddress = (binding: Spool['binding'], address: SlotAddress): boolean =>
  !!binding && binding.device_id === address.device_id && binding.system === address.system && String(binding.slot_id) === address.slot_id;

export async function readInventory(token: string | null): Promise<{ status: BindingStatus; spools: Spool[] }> {
  try {
    const answer = await listSpools(token ?? '');
    if (answer === Unavailable) return { status: { kind: 'unavailable', reason: 'not_deployed' }, spools: [] };
    return { status: 'ready', spools: answer };
  } catch (error) {
    logger.warn('[inventory] склад для слота не прочитался:', error);
    const status = httpStatusOf(error);
    return { status: { kind: 'unavailable', reason: status === 401 || status === 403 ? 'forbidden' : 'unreachable' }, spools: [] };
  }
}

/** Lists again after a change; when that fails, puts the answered spool first in the known list. */
async function relist(token: string | null, changed: Spool, known: readonly Spool[], repairNote: string): Promise<Spool[]> {
  try {
    const answer = await listSpools(token ?? '');
    if (answer !== Unavailable) return answer;
  } catch {
    // Repaired below.
  }
  logger.warn(repairNote);
  return [changed, ...known.filter((spool) => spool.code !== changed.code)];
}

export async function bindQuery(token: string | null, address: SlotAddress, known: readonly Spool[], query: string): Promise<{ outcome: BindOutcome; spools: readonly Spool[] }> {
  const parsed = parseSpoolQuery(query);
  const found = findSpool([...known], query);
  let code: string | null = null;
  if (found) code = found.code;
  else if (parsed?.kind === 'code') code = parsed.code.trim();
  if (!code) return { outcome: 'missing', spools: known };
  try {
    const spool = await bindSpool(token ?? '', code, address);
    return { outcome: 'ok', spools: await relist(token, spool, known, '[inventory] катушка привязалась, но контрольное чтение склада не удалось — чиню снимок вручную') };
  } catch (error) {
    logger.warn('[inventory] катушка не привязалась к слоту:', error);
    const status = httpStatusOf(error);
    return { outcome: status === 403 ? 'role' : status === 404 ? 'missing' : 'failed', spools: known };
  }
}

export async function returnSpool(
  token: string | null,
  code: string | null,
  gramsLeft: number | null,
  known: readonly Spool[],
): Promise<{ outcome: ReturnOutcome; spools: readonly Spool[] }> {
  if (!code) return { outcome: 'ok', spools: known };
  try {
    const spool = await unbindSpool(token ?? '', code, gramsLeft ?? undefined);
    return { outcome: 'ok', spools: await relist(token, spool, known, '[inventory] катушка вернулась на склад, но контрольное чтение не удалось — чиню снимок вручную') };
  } catch (error) {
    logger.warn('[inventory] катушка не вернулась на склад:', error);
    return { outcome: httpStatusOf(error) === 403 ? 'role' : 'failed', spools: known };
  }
}

/** The inventory state of one slot, read when `enabled` becomes true. */
export function useSpoolBinding(address: SlotAddress | null, deviceKnown: boolean, enabled: boolean) {
  const { authToken } = useAuth();
  const [status, setStatus] = useState<BindingStatus>('loading');
  const [spools, setSpools] = useState<readonly Spool[]>([]);
  const addressKey = address ? `${address.device_id}|${address.system}|${address.slot_id}` : null;

  useEffect(() => {
    if (!enabled) return;
    if (!addressKey) {
      setStatus({ kind: 'unavailable', reason: deviceKnown ? 'no_slot' : 'no_device' });
      return;
    }
    let current = true;
    setStatus('loading');
    void readInventory(authToken).then((answer) => {
      if (!current) return;
      setStatus(answer.status);
      setSpools(answer.spools);
    });
    return () => {
      current = false;
    };
  }, [addressKey, authToken, deviceKnown, enabled]);

  const bind = useCallback(
    async (query: string): Promise<BindOutcome> => {
      if (!address) return 'failed';
      const answer = await bindQuery(authToken, address, spools, query);
      setSpools(answer.spools);
      return answer.outcome;
    },
    [address, authToken, spools],
  );
  const bound = address ? (spools.find((spool) => sameAddress(spool.binding, address)) ?? null) : null;
  const returnToStock = useCallback(
    async (gramsLeft: number | null, code = bound?.code ?? null): Promise<ReturnOutcome> => {
      const answer = await returnSpool(authToken, code, gramsLeft, spools);
      setSpools(answer.spools);
      return answer.outcome;
    },
    [authToken, bound, spools],
  );
  return { available: status === 'ready', address, status, spools, bound, bind, returnToStock };
}
