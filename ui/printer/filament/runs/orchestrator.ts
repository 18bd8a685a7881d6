// Advances every run of the open printer: adopts orphans, steps each slot's
// run and sends its commands. A step stores its new run before the first
// command is sent, and the steps of one slot never overlap, so a status push
// arriving during a send cannot send a macro twice.
import { logger } from '../../../framework/logger';
import type { Contract, SlotConfig } from '../topology';
import { chooseGcode, ejectGcode, placeGcode, purgeGcode, stopFeedGcode } from './gcode';
import { adoptOrphan, noteEjectTaken, stepRun, type Run, type RunCommand } from './run';
import { runKey, runStore } from './runStore';
import { nozzleOf, slotStateOf, type HeaterReadingLike, type SlotStateSource } from './slotState';

type CommandResult = { success: true } | { success: false; error: string };

/** What the orchestrator needs of the Moonraker client. */
export interface OrchestratorClient {
  sendGcode(script: string): Promise<CommandResult | { success: true; data: unknown }>;
  setExtruderTemp(target: number, index?: number): Promise<CommandResult | { success: true; data: unknown }>;
}

export interface OrchestratorInputs extends SlotStateSource {
  baseUrl: string;
  slots: readonly { id: string; config: SlotConfig }[];
  contract: Contract;
  firstExtruder: HeaterReadingLike | null;
  secondExtruder: HeaterReadingLike | null;
  isPrinting: boolean;
  now: number;
}

export const ORCHESTRATOR_TICK_MS = 5000;

// Run keys whose step is still sending its commands.
const busy = new Set<string>();

function commandGcode(command: Exclude<RunCommand, 'heaterOff'>, run: Run, config: SlotConfig, contract: Contract): string {
  const n = config.spoolNumber;
  switch (command) {
    case 'place':
      return placeGcode(n);
    case 'choose':
      return (run.spoolIdentityGcode ? `${run.spoolIdentityGcode}\n` : '') + chooseGcode(n, config.heaterKey);
    case 'purge':
      return purgeGcode(config.heaterKey, contract.purgeLengthMm, contract.purgeFeedrateMmMin);
    case 'eject':
      return ejectGcode(n, config.heaterKey);
    case 'stopFeed':
      return stopFeedGcode(n);
  }
}

async function send(client: OrchestratorClient, command: RunCommand, run: Run, config: SlotConfig, contract: Contract): Promise<string | null> {
  try {
    const result = command === 'heaterOff' ? await client.setExtruderTemp(0, config.tool) : await client.sendGcode(commandGcode(command, run, config, contract));
    return result.success ? null : result.error || `${command} failed`;
  } catch (error) {
    return (error instanceof Error && error.message) || `${command} failed`;
  }
}

async function execute(client: OrchestratorClient, key: string, slotId: string, run: Run, commands: RunCommand[], config: SlotConfig, contract: Contract) {
  for (const command of commands) {
    const error = await send(client, command, run, config, contract);
    if (error === null) continue;
    logger.warn(`[filament-orchestrator] ${command} failed for ${slotId}:`, error);
    const current = runStore.get(key);
    if (current && current.stage !== 'error') runStore.set(key, { ...current, stage: 'error', errorMsg: error } as Run);
    return;
  }
}

/** Steps every slot that is not still sending; answers when this round's sends are done. */
export async function orchestrate(client: OrchestratorClient, inputs: OrchestratorInputs): Promise<void> {
  const sends: Promise<void>[] = [];
  for (const { id, config } of inputs.slots) {
    const key = runKey(inputs.baseUrl, id);
    let run = runStore.get(key);
    const slot = slotStateOf(config, inputs, run?.feed ?? null);
    if (busy.has(key)) {
      // The printer may take up an eject and finish it before the command's
      // answer is back: what it showed meanwhile is kept for the next step.
      const noted = run && noteEjectTaken(run, slot);
      if (noted !== run) runStore.set(key, noted);
      continue;
    }
    if (!run && !inputs.isPrinting) {
      run = adoptOrphan(slot, inputs.now);
      if (run) {
        logger.info(`[filament-orchestrator] adopted orphan ${run.mode} on ${id}`);
        runStore.set(key, run);
      }
    }
    if (!run) continue;
    const { atTarget } = nozzleOf(config.heaterKey, inputs.firstExtruder, inputs.secondExtruder);
    const result = stepRun(run, slot, { now: inputs.now, heaterAtTarget: atTarget, isPrinting: inputs.isPrinting });
    if (result.run !== run) runStore.set(key, result.run);
    if (!result.commands.length) continue;
    const stepped = result.run ?? run;
    busy.add(key);
    sends.push(execute(client, key, id, stepped, result.commands, config, inputs.contract).finally(() => busy.delete(key)));
  }
  await Promise.all(sends);
}
