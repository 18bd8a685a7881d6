// Reads the filament inventory for the rack every minute while the page is
// visible; only the latest answer counts.
import { useCallback, useState } from 'react';
import { listSpools } from '../../services/production/inventoryApi';
import { useIntervalRunner, useSequenceGuard } from '../../services/production/hooks';
import { logger } from '../../framework/logger';
import { foldRackStock, type RackRead, type RackStock } from './rackStock';

export const RACK_POLL_MS = 60_000;

export function useRackStock(token: string | null, enabled: boolean): RackStock | null {
  const [state, setState] = useState<{ token: string | null; stock: RackStock | null }>({ token: null, stock: null });
  const guard = useSequenceGuard(token);
  const read = useCallback(async () => {
    if (!token) return;
    const ticket = guard.begin();
    let outcome: RackRead;
    try {
      outcome = { kind: 'answer', spools: await listSpools(token) };
    } catch (error) {
      outcome = { kind: 'failed', error };
    }
    if (!guard.accept(ticket)) return;
    if (outcome.kind === 'failed') logger.warn('[workshop] склад для стеллажа не прочитан:', outcome.error);
    setState((current) => {
      const base = current.token === token ? current.stock : null;
      const stock = foldRackStock(base, outcome);
      return current.token === token && stock === current.stock ? current : { token, stock };
    });
  }, [token, guard]);
  useIntervalRunner(read, RACK_POLL_MS, enabled && token !== null);
  return enabled && token !== null && state.token === token ? state.stock : null;
}
