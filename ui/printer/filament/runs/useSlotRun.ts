// One slot's run as a dialog drives it: start, stop, purge more, finish,
// retry and close, plus the slot's state read from the printer status.
import { useCallback, useEffect, useMemo } from 'react';
import { logger } from '../../../framework/logger';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import type { SlotConfig, Contract } from '../topology';
import { clearEjectGcode, purgeGcode, spoolIdentityGcode, spoolRecordGcode, stopFeedGcode, type SpoolExtras } from './gcode';
import { newLoadRun, newUnloadRun, type Run } from './run';
import { runKey, runStore, useRun } from './runStore';
import { slotStateOf } from './slotState';

export interface LoadFacts extends SpoolExtras {
  warehouseCode?: string | null;
  warehouseNumber?: number | null;
}

export interface LoadRequest {
  material: string;
  loadTemp: number;
  facts: LoadFacts;
}

export const HEATER_FAILED = 'Heater command failed';
export const GCODE_FAILED = 'G-code failed';

export function useSlotRun(slotId: string, config: SlotConfig, contract: Contract) {
  const { client, status } = useMoonraker();
  const key = runKey(client.url, slotId);
  const run = useRun(key);
  const slot = useMemo(
    () => slotStateOf(config, { sensors: status?.filamentSensors ?? [], variables: status?.saveVariables ?? {} }, run?.feed ?? null),
    [config, status, run?.feed],
  );
  const n = config.spoolNumber;

  const fail = useCallback((errorMsg: string) => runStore.patch(key, { stage: 'error', errorMsg }), [key]);
  const heat = useCallback(
    async (target: number) => {
      const result = await client.setExtruderTemp(target, config.tool);
      if (!result.success) fail(HEATER_FAILED);
      return result.success;
    },
    [client, config.tool, fail],
  );

  const startLoad = useCallback(
    async ({ material, loadTemp, facts }: LoadRequest) => {
      const identity = spoolIdentityGcode(n, facts.warehouseCode, facts.warehouseNumber);
      runStore.set(key, newLoadRun({ now: Date.now(), material, loadTemp, spoolIdentityGcode: identity }));
      if (!(await heat(loadTemp))) return;
      const saved = await client.sendGcode(spoolRecordGcode(n, material, loadTemp, facts));
      if (!saved.success) logger.warn(`[filament] material save failed for ${slotId}:`, saved.error);
    },
    [client, heat, key, n, slotId],
  );

  const startUnload = useCallback(
    async (loadTemp: number, returnCode: string | null = null) => {
      runStore.set(key, newUnloadRun({ now: Date.now(), loadTemp, returnCode }));
      await heat(loadTemp);
    },
    [heat, key],
  );

  /** Stops the run on the printer, turns the heater off and forgets the run; answers the printer's refusal, else null. */
  const stop = useCallback(async (): Promise<string | null> => {
    const current = runStore.get(key);
    if (!current) return null;
    const stopped = await client.sendGcode(current.mode === 'load' ? stopFeedGcode(n) : clearEjectGcode(n));
    if (!stopped.success) {
      fail(GCODE_FAILED);
      return stopped.error;
    }
    const off = await client.setExtruderTemp(0, config.tool);
    if (!off.success) logger.warn(`[filament] heater-off failed after stop for ${slotId}:`, off.error);
    runStore.set(key, null);
    return null;
  }, [client, config.tool, fail, key, n, slotId]);

  const purgeMore = useCallback(
    async (lengthMm: number) => {
      const result = await client.sendGcode(purgeGcode(config.heaterKey, lengthMm, contract.purgeFeedrateMmMin));
      if (!result.success) runStore.patch(key, { errorMsg: result.error });
    },
    [client, config.heaterKey, contract.purgeFeedrateMmMin, key],
  );

  const finish = useCallback(async () => {
    const current = runStore.get(key);
    if (!current) return;
    runStore.patch(key, { stage: 'done', stageEnteredAt: Date.now() });
    if (!current.keepHot) await heat(0);
  }, [heat, key]);

  const retry = useCallback(async () => {
    const current = runStore.get(key);
    if (!current) return;
    runStore.set(key, { ...current, stage: 'heating', stageEnteredAt: Date.now(), errorMsg: null, timedOut: false, interruptedAt: null } as Run);
    await heat(current.loadTemp);
  }, [heat, key]);

  const setKeepHot = useCallback((keepHot: boolean) => runStore.patch(key, { keepHot }), [key]);

  /** Closing a dialog leaves a running run to the page; a finished or failed one goes. */
  const close = useCallback(() => {
    const current = runStore.get(key);
    if (current && (current.stage === 'done' || current.stage === 'error')) runStore.set(key, null);
  }, [key]);

  return { key, run, slot, startLoad, startUnload, stop, purgeMore, finish, retry, setKeepHot, close };
}

/** Marks the slot's run as shown in a dialog while mounted. */
export function useDialogOpenMark(key: string, hasRun: boolean): void {
  useEffect(() => {
    if (!hasRun) return;
    runStore.patch(key, { dialogOpen: true });
    return () => runStore.patch(key, { dialogOpen: false });
  }, [key, hasRun]);
}
