import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { logger } from '../../../framework/logger';
import { DEFAULT_TOPOLOGY, slotConfigOf } from '../topology';
import { runKey, runStore } from './runStore';
import { GCODE_FAILED, HEATER_FAILED, useSlotRun } from './useSlotRun';

type Answer = { success: true; data: unknown } | { success: false; error: string };
const client = {
  url: 'http://127.0.0.1:7125',
  sent: [] as string[],
  answer: (_script: string): Answer => ({ success: true, data: 'ok' }),
  sendGcode: vi.fn(async (script: string) => {
    client.sent.push(script);
    return client.answer(script);
  }),
  setExtruderTemp: vi.fn(async (target: number, index = 0) => {
    client.sent.push(`heater ${index} ${target}`);
    return client.answer(`heater ${index} ${target}`);
  }),
};
vi.mock('../../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client, status: null }) }));

const slot = DEFAULT_TOPOLOGY.slots[2];
const config = slotConfigOf(DEFAULT_TOPOLOGY, slot);
const key = runKey(client.url, slot.id);
const hook = () => renderHook(() => useSlotRun(slot.id, config, DEFAULT_TOPOLOGY.contract)).result;

afterEach(() => {
  runStore.set(key, null);
  client.sent = [];
  client.answer = () => ({ success: true, data: 'ok' });
});

describe('slot run actions', () => {
  it('starts a load: heats the slot tool and writes the spool record with the identity kept for the choose', async () => {
    const result = hook();
    await act(() => result.current.startLoad({ material: 'PETG', loadTemp: 230, facts: { warehouseCode: '4f7k-9qz2', warehouseNumber: 42, totalG: 1000 } }));
    expect(client.sent[0]).toBe('heater 1 230');
    expect(client.sent[1].split('\n')[0]).toBe(`SAVE_VARIABLE VARIABLE=spool_3_material VALUE='"PETG"'`);
    expect(runStore.get(key)).toMatchObject({
      mode: 'load',
      stage: 'insert',
      loadTemp: 230,
      spoolIdentityGcode: `SAVE_VARIABLE VARIABLE=spool_3_code VALUE='"4F7K9QZ2"'\nSAVE_VARIABLE VARIABLE=spool_3_number VALUE=42`,
    });
  });

  it('fails the run when the heater is refused and sends no record', async () => {
    client.answer = () => ({ success: false, error: 'Unknown heater' });
    const result = hook();
    await act(() => result.current.startUnload(230));
    expect(client.sent).toEqual(['heater 1 230']);
    expect(runStore.get(key)).toMatchObject({ stage: 'error', errorMsg: HEATER_FAILED });
  });

  it('stops: clears the feed, turns the heater off and forgets the run; a refused stop keeps it failed', async () => {
    const result = hook();
    await act(() => result.current.startLoad({ material: 'PLA', loadTemp: 200, facts: {} }));
    client.sent = [];
    let refusal: string | null = 'x';
    await act(async () => {
      refusal = await result.current.stop();
    });
    expect(refusal).toBeNull();
    expect(client.sent).toEqual(['SAVE_VARIABLE VARIABLE=need_to_choose_spool_3 VALUE=0\nSAVE_VARIABLE VARIABLE=choose_spool_3_remaining VALUE=0', 'heater 1 0']);
    expect(runStore.get(key)).toBeNull();

    await act(() => result.current.startUnload(230));
    client.answer = (script) => (script.startsWith('SAVE_VARIABLE') ? { success: false, error: 'Klipper busy' } : { success: true, data: 'ok' });
    await act(async () => {
      refusal = await result.current.stop();
    });
    expect(refusal).toBe('Klipper busy');
    expect(runStore.get(key)).toMatchObject({ stage: 'error', errorMsg: GCODE_FAILED });
  });

  it('finishes a purge, keeping the nozzle hot when asked, and retries a failed run from heating', async () => {
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const result = hook();
    await act(() => result.current.startLoad({ material: 'PLA', loadTemp: 200, facts: {} }));
    act(() => runStore.patch(key, { stage: 'purging' }));
    act(() => result.current.setKeepHot(true));
    client.sent = [];
    await act(() => result.current.finish());
    expect(runStore.get(key)?.stage).toBe('done');
    expect(client.sent).toEqual([]);

    act(() => runStore.patch(key, { stage: 'error', errorMsg: 'jam', timedOut: true }));
    await act(() => result.current.retry());
    expect(runStore.get(key)).toMatchObject({ stage: 'heating', errorMsg: null, timedOut: false });
    expect(client.sent).toEqual(['heater 1 200']);
    act(() => result.current.close());
    expect(runStore.get(key)).not.toBeNull();
  });
});
