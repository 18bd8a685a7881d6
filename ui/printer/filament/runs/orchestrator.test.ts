import { afterEach, describe, expect, it, vi } from 'vitest';
import { logger } from '../../../framework/logger';
import { DEFAULT_TOPOLOGY, slotConfigOf } from '../topology';
import { orchestrate, type OrchestratorClient, type OrchestratorInputs } from './orchestrator';
import { newLoadRun, newUnloadRun, type Run } from './run';
import { runKey, runStore } from './runStore';

const BASE = 'http://10.1.2.3:7125';
const slotA = DEFAULT_TOPOLOGY.slots[0];
const keyA = runKey(BASE, slotA.id);

type Call = { kind: 'gcode'; script: string } | { kind: 'temp'; target: number; index?: number };

/** Records every call; each answer waits for `release` when `hold` is set. */
function recordingClient(answer: (call: Call) => { success: true; data: unknown } | { success: false; error: string } = () => ({ success: true, data: 'ok' })) {
  const calls: Call[] = [];
  let releases: (() => void)[] = [];
  const state = { hold: false };
  const respond = async (call: Call) => {
    calls.push(call);
    if (state.hold) await new Promise<void>((resolve) => releases.push(resolve));
    return answer(call);
  };
  const client: OrchestratorClient = {
    sendGcode: (script) => respond({ kind: 'gcode', script }),
    setExtruderTemp: (target, index) => respond({ kind: 'temp', target, index }),
  };
  const release = () => {
    const pending = releases;
    releases = [];
    for (const resolve of pending) resolve();
  };
  return { client, calls, state, release };
}

function inputs(variables: Record<string, unknown>, fields: Partial<OrchestratorInputs> = {}): OrchestratorInputs {
  return {
    baseUrl: BASE,
    slots: [{ id: slotA.id, config: slotConfigOf(DEFAULT_TOPOLOGY, slotA) }],
    contract: DEFAULT_TOPOLOGY.contract,
    sensors: [{ name: 'FS1', filamentDetected: true }],
    variables,
    firstExtruder: { temperature: 215, target: 215 },
    secondExtruder: null,
    isPrinting: false,
    now: 1000,
    ...fields,
  };
}

const heating = (fields: Partial<Run> = {}): Run =>
  ({
    ...newLoadRun({ now: 0, material: 'PLA', loadTemp: 215, spoolIdentityGcode: 'SAVE_VARIABLE VARIABLE=spool_1_code VALUE=\'"ABCDEFGH"\'' }),
    stage: 'heating',
    ...fields,
  }) as Run;

afterEach(() => {
  runStore.set(keyA, null);
  vi.restoreAllMocks();
});

describe('orchestrator', () => {
  it('sends the identity before the choose macro', async () => {
    const { client, calls } = recordingClient();
    runStore.set(keyA, heating());
    await orchestrate(client, inputs({ preloaded_1: 1 }));
    expect(calls).toEqual([{ kind: 'gcode', script: `SAVE_VARIABLE VARIABLE=spool_1_code VALUE='"ABCDEFGH"'\nACTIVATE_EXTRUDER EXTRUDER=extruder\nCHOOSE_SPOOL_1` }]);
    expect(runStore.get(keyA)).toMatchObject({ stage: 'toHead', chooseSent: true });
  });

  it('never sends a macro twice when status pushes arrive during the send', async () => {
    const { client, calls, state, release } = recordingClient();
    state.hold = true;
    runStore.set(keyA, heating());
    const first = orchestrate(client, inputs({ preloaded_1: 1 }));
    // The new run is stored before the send is awaited.
    expect(runStore.get(keyA)?.stage).toBe('toHead');
    // Pushes of the same and of an older reading while the macro is in flight.
    await orchestrate(client, inputs({ preloaded_1: 1 }, { now: 1100 }));
    runStore.patch(keyA, { stage: 'heating' });
    await orchestrate(client, inputs({ preloaded_1: 1 }, { now: 1200 }));
    expect(calls).toHaveLength(1);
    release();
    await first;
    runStore.patch(keyA, { stage: 'toHead' });
    await orchestrate(client, inputs({ preloaded_1: 1, need_to_choose_spool_1: 1, choose_spool_1_remaining: 900 }, { now: 1300 }));
    expect(calls.filter((call) => call.kind === 'gcode' && call.script.includes('CHOOSE_SPOOL_1'))).toHaveLength(1);
  });

  it('counts an eject the printer takes up and finishes while the command is still on its way', async () => {
    const { client, state, release } = recordingClient();
    state.hold = true;
    runStore.set(keyA, newUnloadRun({ now: 0, loadTemp: 215 }));
    const first = orchestrate(client, inputs({ loaded_1: 1 }));
    expect(runStore.get(keyA)?.stage).toBe('ejecting');
    await orchestrate(client, inputs({ loaded_1: 1, need_to_eject_spool_1: 1 }, { now: 1100 }));
    await orchestrate(client, inputs({ need_to_eject_spool_1: 1 }, { now: 1200 }));
    state.hold = false;
    release();
    await first;
    await orchestrate(client, inputs({}, { now: 1300 }));
    expect(runStore.get(keyA)).toMatchObject({ stage: 'done' });
  });

  it('stops a step at the first failure with the printer text', async () => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const { client, calls } = recordingClient(() => ({ success: false, error: 'Must home axis first' }));
    runStore.set(keyA, heating());
    await orchestrate(client, inputs({ preloaded_1: 1 }));
    expect(calls).toHaveLength(1);
    expect(runStore.get(keyA)).toMatchObject({ stage: 'error', errorMsg: 'Must home axis first' });
    expect(warn).toHaveBeenCalledWith('[filament-orchestrator] choose failed for e1_a:', 'Must home axis first');
  });

  it('turns the slot tool heater off when a load finishes and drops the run after', async () => {
    const { client, calls } = recordingClient();
    runStore.set(keyA, heating({ stage: 'purging', dialogOpen: false }));
    await orchestrate(client, inputs({ loaded_1: 1 }));
    expect(calls).toEqual([{ kind: 'temp', target: 0, index: 0 }]);
    await orchestrate(client, inputs({ loaded_1: 1 }));
    expect(runStore.get(keyA)).toBeNull();
  });

  it('adopts an orphan feed, but not while printing', async () => {
    const info = vi.spyOn(logger, 'info').mockImplementation(() => undefined);
    const { client } = recordingClient();
    await orchestrate(client, inputs({ need_to_choose_spool_1: 1 }, { isPrinting: true }));
    expect(runStore.get(keyA)).toBeNull();
    await orchestrate(client, inputs({ need_to_choose_spool_1: 1, choose_spool_1_remaining: 700 }));
    expect(runStore.get(keyA)).toMatchObject({ mode: 'load', stage: 'toHead', adopted: true, feed: { seedMm: 700, fedMm: 0 } });
    expect(info).toHaveBeenCalledWith('[filament-orchestrator] adopted orphan load on e1_a');
  });

  it('keys runs by host with its port', () => {
    expect(runKey('http://10.1.2.3:7125', 'e1_a')).not.toBe(runKey('http://10.1.2.3:7126', 'e1_a'));
    expect(runKey('http://printer.local:7125/', 'x')).toBe('printer.local:7125|x');
  });
});
