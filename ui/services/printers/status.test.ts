import { describe, expect, it } from 'vitest';
import { polledLiveState, statusFromObjects, type LiveState } from './liveStatus';
import { mergeStatusUpdate, parsePrinterStatus } from './moonraker/printerStatus';
import { klippyStateOf, readStatus } from './status';
import { STATUS_CASES } from './statusCases';

const NOW = 1_000_000;

describe('the status objects of one answer', () => {
  it.each(STATUS_CASES)('%s', (_, { status, read, live, page }) => {
    expect(readStatus(status)).toEqual(read);
    expect(statusFromObjects(status)).toEqual(live);
    const record = parsePrinterStatus(status, NOW);
    expect({
      state: record.printStats.state,
      klipper: record.klipperState,
      nozzle: record.temperatures.extruder?.temperature ?? null,
      layer: record.printStats.info.currentLayer,
      shown: polledLiveState({ isConnected: true, failed: false, printState: record.printStats.state, klippyState: record.klipperState }),
    }).toEqual(page);
  });

  it('normalises Klipper states and drops the message of a ready one', () => {
    expect(klippyStateOf({ state: ' Shutdown ', state_message: 'Lost' })).toEqual({ state: 'shutdown', message: 'Lost' });
    expect(klippyStateOf({ state: 'ready', state_message: 'Printer is ready' })).toEqual({ state: 'ready', message: '' });
    expect(klippyStateOf({ state: 'printing' })).toBeNull();
    expect(klippyStateOf({ state: 'error', state_message: 4 })).toEqual({ state: 'error', message: '' });
  });
});

describe('the state a polled printer is in', () => {
  // [what, connected, a poll failed, print state, Klipper state, state]
  it.each<[string, boolean, boolean, string | undefined, string, LiveState]>([
    ['shut down while printing', true, false, 'printing', 'shutdown', 'error'],
    ['in error while standing by', true, false, 'standby', 'error', 'error'],
    ['ready and printing', true, false, 'printing', 'ready', 'printing'],
    ['ready after a finished print', true, false, 'complete', 'ready', 'idle'],
    ['answering server errors, its last status printing', false, true, 'printing', 'ready', 'offline'],
    ['silent, its last Klipper state shutdown', false, true, 'standby', 'shutdown', 'offline'],
    ['not polled yet', false, false, undefined, 'startup', 'checking'],
  ])('%s', (_, isConnected, failed, printState, klippyState, state) => expect(polledLiveState({ isConnected, failed, printState, klippyState })).toBe(state));
});

describe('one pushed update', () => {
  const base = parsePrinterStatus(STATUS_CASES[0]![1].status, NOW);

  it('changes only the fields it carries with their types, and clears a file path Klipper unloaded', () => {
    const next = mergeStatusUpdate(
      base,
      {
        print_stats: { state: 'complete', filename: null, print_duration: 'x' },
        virtual_sdcard: { file_path: null, progress: 1 },
        extruder: { temperature: 'hot', target: 0 },
        toolhead: { homed_axes: 7, position: [11, null] },
      },
      NOW,
    );
    expect(next.printStats).toMatchObject({ state: 'complete', filename: 'parts/cube.gcode', printDuration: 600 });
    expect(next.virtualSdCard).toMatchObject({ filePath: null, progress: 1, isActive: true });
    expect(next.temperatures.extruder).toEqual({ temperature: 215.3, target: 0, power: 0.42, canExtrude: true });
    expect(next.toolhead).toMatchObject({ position: { x: 11, y: 20, z: 0.6, e: 3 }, homed: { x: true, y: true, z: true } });
  });
});
