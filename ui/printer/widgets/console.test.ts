import { describe, expect, it } from 'vitest';
import { commandKey, completionList, consoleEntries, historyStep, isTemperatureReport, lineClass, shownText, suggestionsFor, telemetryPairs } from './consoleLines';
import { categoryOf, displayName, groupMacros, macroDescriptions, parseMacroParams } from './macroNames';

const t = ((key: string, values?: Record<string, string>) => `${key}:${values?.n ?? ''}`) as never;

describe('console lines', () => {
  it.each([
    ['!! Move out of range', 'error'],
    ['Error: bad', 'error'],
    ['echo: hello', 'echo'],
    ['// BED: 60.0 | MODEL: 200', 'telemetry'],
    ['// note x: 1.5 | and more', 'telemetry'],
    ['// Klipper state: Ready', 'status'],
    ['// probe at 10,10 is z=1.2', 'status'],
    ['// just a note', 'info'],
    ['ok', 'response'],
  ])('%s is %s', (message, kind) => expect(lineClass(message)).toBe(kind));

  it('strips prefixes and splits telemetry', () => {
    expect(shownText('echo: hello', 'echo')).toBe(' hello');
    expect(shownText('//  Klipper state: Ready', 'status')).toBe('Klipper state: Ready');
    expect(telemetryPairs('BED: 60.0 | model: 200 | odd: 1')).toEqual([
      { label: 'BED', value: '60.0', colour: '#f59e0b' },
      { label: 'model', value: '200', colour: '#60a5fa' },
      { label: 'odd', value: '1', colour: null },
    ]);
    expect(['B:60 /60', 'T0:200', ' T1:20', 'ok T:1'].map(isTemperatureReport)).toEqual([true, true, true, false]);
  });

  it('shows a refused command once: its reply, not Klipper\'s "!!" line repeating it', () => {
    const sent = (command: string, response: string, timestamp: number) => ({ command, response, responseCut: 0, timestamp, success: response === 'ok' });
    const line = (message: string, timestamp: number) => ({ message, timestamp, type: 'response' as const, cut: 0 });
    const entries = consoleEntries(
      [sent('FOO_BAR', 'HTTP 400: Unknown command:"FOO_BAR"', 10), sent('G28', 'HTTP 500: database is locked', 30)],
      [
        line('!! Unknown command:"FOO_BAR"', 11),
        // Before the command was sent, and another refusal: both stay.
        line('!! Unknown command:"FOO_BAR"', 5),
        line('!! Move out of range: 0.000 0.000 310.000', 12),
        line('!! database is locked', 31),
      ],
    );
    expect(entries.map((entry) => (entry.kind === 'command' ? `❯ ${entry.command}` : entry.message))).toEqual([
      '!! Unknown command:"FOO_BAR"',
      '❯ FOO_BAR',
      '!! Move out of range: 0.000 0.000 310.000',
      '❯ G28',
      '!! database is locked',
    ]);
  });

  it('suggests prefix matches before containing ones', () => {
    const list = completionList(['clean_bed', 'BED_MESH_CALIBRATE', 'PRINT_START']);
    expect(suggestionsFor('bed', list).map((item) => item.command)).toEqual(['BED_MESH_CALIBRATE', 'BED_MESH_CLEAR', 'BED_MESH_OUTPUT', 'BED_MESH_PROFILE', 'CLEAN_BED']);
    expect(suggestionsFor('M104 S200', list)).toEqual([]);
    expect(suggestionsFor('g', list)).toEqual([]);
    expect(suggestionsFor('G', list)).toEqual([]);
    expect(suggestionsFor('se', list)).toHaveLength(12);
    expect(commandKey('BED_MESH_CALIBRATE')).toBe('gcode.bedMeshCalibrate');
    expect(commandKey('G28')).toBe('gcode.g28');
  });

  it('walks the history', () => {
    const history = ['newest', 'older', 'oldest'];
    expect(historyStep(history, -1, 'up')).toEqual({ index: 0, text: 'newest' });
    expect(historyStep(history, 2, 'up')).toEqual({ index: 2, text: 'oldest' });
    expect(historyStep(history, 1, 'down')).toEqual({ index: 0, text: 'newest' });
    expect(historyStep(history, 0, 'down')).toEqual({ index: -1, text: '' });
    expect(historyStep([], -1, 'up')).toEqual({ index: -1, text: '' });
  });
});

describe('macro names', () => {
  it.each([
    ['SPOOL1_LOAD', 'Spool 1 load'],
    ['PRINT_START', 'Print start'],
    ['G29', 'G29'],
    ['park_extruder', 'macros.parkExtruder:1'],
    ['CHOOSE_SPOOL_3', 'macros.chooseSpool:3'],
    ['myMacro_X', 'MyMacro x'],
  ])('%s shows as %s', (name, shown) => expect(displayName(name, t)).toBe(shown));

  it('groups by prefix, keeps singles and favourites apart', () => {
    expect(categoryOf('_HIDDEN')).toBeNull();
    expect(categoryOf('END_')).toBeNull();
    expect(groupMacros(['CLEAN_NOZZLE', 'CLEAN_BED', 'HOME_ALL', 'PURGE', 'PARK_ME'], new Set(['PARK_ME']))).toEqual({
      favourites: ['PARK_ME'],
      categories: [{ name: 'CLEAN', macros: ['CLEAN_NOZZLE', 'CLEAN_BED'] }],
      other: ['HOME_ALL', 'PURGE'],
    });
  });

  it('reads descriptions and parameters', () => {
    expect(macroDescriptions({ 'gcode_macro PURGE': { description: ' Purge line ' }, 'gcode_macro X': { description: 'G-Code macro' }, extruder: {} })).toEqual({
      purge: 'Purge line',
    });
    expect(parseMacroParams('TEMP=210 MATERIAL=PLA =x BAD')).toEqual({ TEMP: 210, MATERIAL: 'PLA' });
    expect(parseMacroParams('')).toEqual({});
  });
});
