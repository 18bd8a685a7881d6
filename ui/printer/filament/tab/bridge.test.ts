import { describe, expect, it, vi } from 'vitest';
import type { MoonrakerClient } from '../../../services/printers/moonraker/client';
import { parsePrinterStatus } from '../../../services/printers/moonraker/printerStatus';
import { createReelmarkBridge } from './bridge';
import { INITIAL_POLL, isIdleOrPaused, mergePoll } from './statusPoll';

const printerObjects = {
  print_stats: { state: 'printing', filename: 'cube.gcode', print_duration: 42 },
  virtual_sdcard: { progress: 0.5, is_active: true },
  toolhead: { extruder: 'extruder1' },
  extruder: { temperature: 210, target: 210 },
  heater_bed: { temperature: 60, target: 60 },
  'filament_switch_sensor FS1': { filament_detected: true, enabled: true },
  'filament_switch_sensor FS3': { filament_detected: false, enabled: true },
  save_variables: { variables: { loaded_1: 1 } },
};

/** A client answering from fixed values and recording the scripts it is sent. */
function scriptedClient(overrides: Partial<Record<keyof MoonrakerClient, unknown>> = {}) {
  const sent: string[] = [];
  const client = {
    getPrinterStatus: async () => ({ success: true, data: parsePrinterStatus(printerObjects) }),
    sendGcode: async (script: string) => (sent.push(script), script === 'BAD' ? { success: false, error: 'Unknown command' } : { success: true, data: {} }),
    extrude: async (length: number, speed: number) => (sent.push(`E${length}@${speed}`), { success: true, data: {} }),
    retract: async (length: number, speed: number) => (sent.push(`R${length}@${speed}`), { success: true, data: {} }),
    resetExtruder: async () => (sent.push('G92 E0'), { success: true, data: {} }),
    listMacros: async () => ({ success: true, data: [{ name: 'GET_SV' }, { name: '_HIDDEN' }, { name: 'PURGE' }] }),
    get: async () => ({ success: true, data: { gcode_store: [1, 2, 3].map((n) => ({ message: `line ${n}`, time: n, type: 'response' })) } }),
    ...overrides,
  };
  return { bridge: createReelmarkBridge(client as unknown as MoonrakerClient), sent };
}

describe('Reelmark bridge', () => {
  it('answers the printer status the tab polls', async () => {
    const answer = await scriptedClient().bridge.invoke('get-printer-status');
    expect(answer).toMatchObject({
      success: true,
      status: { state: 'printing', toolHead: 'extruder2', temps: { extruder1: 210, extruder2: 0, bed: 60 }, filename: 'cube.gcode', progress: 0.5, printDuration: 42 },
    });
    const status = answer.status as { fs: Record<string, boolean | null> };
    expect([status.fs.fs1, status.fs.fs2, status.fs.fs3, status.fs.fs10]).toEqual([true, null, false, null]);
  });

  it.each([
    ['send-gcode', ['G28'], { success: true }, 'G28'],
    ['send-gcode', ['BAD'], { success: false, error: 'Unknown command' }, 'BAD'],
    ['extrude-filament', [{ length: 10, speed: 1200 }], { success: true }, 'E10@1200'],
    ['retract-filament', [{ length: 5, speed: 600 }], { success: true }, 'R5@600'],
    ['reset-extruder', [], { success: true }, 'G92 E0'],
  ])('%s %j', async (command, args, expected, line) => {
    const { bridge, sent } = scriptedClient();
    expect(await bridge.invoke(command, ...args)).toEqual(expected);
    expect(sent).toEqual([line]);
  });

  it('lists visible macros, answers nothing for unknown commands and at most the asked log lines', async () => {
    const { bridge } = scriptedClient({ listMacros: async () => ({ success: false, error: 'HTTP 500' }) });
    expect(await bridge.invoke('list-macros')).toEqual({ success: true, macros: [] });
    expect(await scriptedClient().bridge.invoke('list-macros')).toEqual({ success: true, macros: ['GET_SV', 'PURGE'] });
    expect(await bridge.invoke('open-the-pod-bay-doors')).toEqual({ success: true });
    expect(await bridge.invoke('get-moonraker-logs', { limit: 2 })).toEqual({ success: true, lines: ['line 2', 'line 3'] });
    expect(await bridge.invoke('get-moonraker-logs', { limit: 'lots' })).toEqual({ success: true, lines: [] });
  });

  it('turns a thrown failure and a failed status into answers', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { bridge } = scriptedClient({
      sendGcode: async () => {
        throw new Error('socket closed');
      },
      getPrinterStatus: async () => ({ success: false, error: '' }),
    });
    expect(await bridge.invoke('send-gcode', 'G28')).toEqual({ success: false, error: 'socket closed' });
    expect(error).toHaveBeenCalledWith('[ReelmarkTab API] send-gcode:', expect.any(Error));
    expect(await bridge.invoke('get-printer-status')).toEqual({ success: false, error: 'status unavailable' });
    error.mockRestore();
  });
});

describe('status poll', () => {
  it('takes each field only when present and ignores failures and junk', async () => {
    const { bridge } = scriptedClient();
    const first = mergePoll(INITIAL_POLL, await bridge.invoke('get-printer-status'));
    expect(first).toMatchObject({ state: 'printing', toolHead: 'extruder2', filename: 'cube.gcode', saveVariables: { loaded_1: 1 } });
    expect(first.sensors.fs1).toEqual({ name: 'FS1', enabled: true, filamentDetected: true });
    expect(mergePoll(first, { success: false, error: 'x' })).toBe(first);
    expect(mergePoll(first, 'garbage')).toBe(first);
    const partial = mergePoll(first, { success: true, status: { state: 'paused', filename: '', fs: { fs1: 'yes', fs99: true }, temps: { bed: 'hot' } } });
    expect(partial).toMatchObject({ state: 'paused', filename: null, toolHead: 'extruder2', temps: { extruder1: 0, extruder2: 0, bed: 0 } });
    expect(partial.fs.fs1).toBeNull();
    expect('fs99' in partial.fs).toBe(false);
  });

  it.each([
    ['idle', true, true],
    ['paused', true, true],
    ['complete', true, true],
    ['printing', true, false],
    ['error', true, false],
    ['idle', false, false],
  ])('%s with control %s: actions %s', (state, canControl, expected) => {
    expect(isIdleOrPaused(state, canControl)).toBe(expected);
  });
});
