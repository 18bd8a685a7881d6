import { describe, expect, it, vi } from 'vitest';
import { logger } from '../../framework/logger';
import { describeSystem, qidiBoxDriver, reelmarkDriver, readSystemState, type FilamentSystem } from './drivers';
import {
  chooseTopology,
  DEFAULT_CONTRACT,
  DEFAULT_TOPOLOGY,
  machineTopology,
  profileTopology,
  slotConfigOf,
  slotLetter,
  slotsForExtruder,
  topologySignature,
  type Topology,
} from './topology';

const macro = (kind: string, n: number) => `gcode_macro ${kind}_spool_${n}`;
const sensors = (count: number) => Array.from({ length: count }, (_, i) => `filament_switch_sensor FS${i + 1}`);
const chooseText = (n: number, extruder: string | null, remaining = 3000) =>
  `${extruder ? `ACTIVATE_EXTRUDER EXTRUDER=${extruder}\n` : ''}SAVE_VARIABLE VARIABLE=choose_spool_${n}_remaining VALUE=${remaining}`;

function machine(options: { spools: number[]; extruders: string[]; sensorCount: number; texts?: Record<string, string>; bed?: boolean }) {
  const objects = [
    ...options.extruders,
    ...(options.bed === false ? [] : ['heater_bed']),
    // Sensors listed out of order: numbered names are sorted.
    ...sensors(options.sensorCount).reverse(),
    ...options.spools.flatMap((n) => [macro('place', n), macro('choose', n), macro('eject', n)]),
  ];
  const settings = Object.fromEntries(Object.entries(options.texts ?? {}).map(([section, gcode]) => [section, { gcode }]));
  return { objects, settings };
}

describe('machine topology', () => {
  it('assigns six sensors to two slots and two extruders', () => {
    const topology = machineTopology(
      machine({
        spools: [2, 1],
        extruders: ['extruder1', 'extruder'],
        sensorCount: 6,
        texts: { 'gcode_macro CHOOSE_SPOOL_1': chooseText(1, 'extruder'), 'gcode_macro choose_spool_2': chooseText(2, 'extruder1', 2500) },
      }),
    )!;
    expect(topology.extruders).toEqual(['extruder', 'extruder1']);
    expect(topology.slots).toEqual([
      { id: 'spool_1', letter: 'A', macroNumber: 1, inputSensor: 'FS1', postMotorSensor: 'FS2', headSensor: 'FS5', extruders: [0] },
      { id: 'spool_2', letter: 'B', macroNumber: 2, inputSensor: 'FS3', postMotorSensor: 'FS4', headSensor: 'FS6', extruders: [1] },
    ]);
    expect(topology.contract).toEqual({ ...DEFAULT_CONTRACT, feedLimitMm: 2500 });
    expect(topology.hasBed).toBe(true);
  });

  it.each([
    ['S+E sensors: no post-motor sensor', 3, { input: 'FS1', postMotor: '', head: 'FS3' }],
    ['a count that fits neither layout: no sensors', 4, { input: '', postMotor: '', head: '' }],
  ])('%s', (_, sensorCount, first) => {
    const topology = machineTopology(machine({ spools: [1, 2], extruders: ['extruder'], sensorCount, bed: false }))!;
    const slot = topology.slots[0];
    expect({ input: slot.inputSensor, postMotor: slot.postMotorSensor, head: slot.headSensor }).toEqual(first);
    expect(topology.slots[1].extruders).toEqual([0]);
    expect(topology.hasBed).toBe(false);
    expect(topology.contract).toBe(DEFAULT_CONTRACT);
  });

  it.each([
    ['an extruder not in the object list', { 'gcode_macro choose_spool_1': chooseText(1, 'extruder7') }],
    ['two extruders named by one slot', { 'gcode_macro choose_spool_1': chooseText(1, 'extruder'), 'gcode_macro eject_spool_1': 'ACTIVATE_EXTRUDER EXTRUDER=extruder1' }],
    ['no extruder named with two extruders', {}],
  ])('fails with %s, so the default layout is used', (_, texts) => {
    const inputs = machine({ spools: [1], extruders: ['extruder', 'extruder1'], sensorCount: 0, texts });
    expect(machineTopology(inputs)).toBeNull();
    expect(chooseTopology(null, machineTopology(inputs))).toEqual({ topology: DEFAULT_TOPOLOGY, source: 'default' });
  });

  it('needs a spool macro with a positive number', () => {
    expect(machineTopology({ objects: ['extruder', macro('choose', 0), 'gcode_macro place_spool_x'], settings: null })).toBeNull();
  });
});

const profileEntry = (slots: unknown[], extra: object = {}) => ({ extruders: ['extruder', 'extruder1'], slots, ...extra });
const profileSlot = (id: string, macroNumber: number, extruders: number[], extra: object = {}) => ({ id, macro_number: macroNumber, extruders, ...extra });

describe('profile topology', () => {
  it('takes the first entry that passes every check, with defaults filled in', () => {
    const warn = vi.spyOn(logger, 'warn');
    const topology = profileTopology(
      [
        profileEntry([profileSlot('a', 1, [0]), profileSlot('a', 2, [1])]),
        profileEntry([profileSlot('a', 1, [0], { letter: 'X', input_sensor: 'S1' }), profileSlot('b', 2, [1, 0])], {
          has_bed: false,
          contract: { feed_limit_mm: 900, purge_length_mm: -1, extrude_steps_mm: [5, 0] },
        }),
      ],
      'm1',
    )!;
    expect(topology.slots.map((slot) => [slot.id, slot.letter, slot.inputSensor, slot.headSensor, slot.extruders])).toEqual([
      ['a', 'X', 'S1', '', [0]],
      ['b', 'B', '', '', [1, 0]],
    ]);
    expect(topology.hasBed).toBe(false);
    expect(topology.contract).toEqual({ ...DEFAULT_CONTRACT, feedLimitMm: 900 });
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ['an empty extruder name', { extruders: ['extruder', ''], slots: [profileSlot('a', 1, [0])] }],
    ['a repeated macro number', profileEntry([profileSlot('a', 1, [0]), profileSlot('b', 1, [1])])],
    ['an extruder index out of range', profileEntry([profileSlot('a', 1, [2])])],
    ['a fractional macro number', profileEntry([profileSlot('a', 1.5, [0])])],
    ['no slots', profileEntry([])],
  ])('refuses %s and logs it', (_, entry) => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    expect(profileTopology([entry], 'm2')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[reelmark] unusable filament topology in the "m2" profile; asking the machine instead');
  });
});

describe('topology choice', () => {
  const twoSlots = machineTopology(machine({ spools: [1, 2], extruders: ['extruder'], sensorCount: 5 }))!;
  const sameAsProfile: Topology = { ...twoSlots, slots: twoSlots.slots.map((slot, i) => ({ ...slot, id: `p${i}`, letter: `L${i}` })) };
  const threeSlots: Topology = { ...twoSlots, slots: [...twoSlots.slots, { ...twoSlots.slots[0], id: 'x', macroNumber: 3 }] };

  it.each([
    ['profile only', sameAsProfile, null, 'profile'],
    ['compatible profile and machine', sameAsProfile, twoSlots, 'profile'],
    ['a three-slot profile against a two-slot machine', threeSlots, twoSlots, 'machine'],
    ['machine only', null, twoSlots, 'machine'],
    ['neither', null, null, 'default'],
  ] as const)('%s → %s', (_, profile, fromMachine, source) => {
    expect(chooseTopology(profile, fromMachine).source).toBe(source);
  });

  it('writes signatures with sorted extruder names and # for unnamed indices', () => {
    const topology: Topology = { ...DEFAULT_TOPOLOGY, extruders: ['extruder'], slots: [{ ...DEFAULT_TOPOLOGY.slots[2], extruders: [1, 0] }, DEFAULT_TOPOLOGY.slots[0]] };
    expect(topologySignature(topology)).toBe('1:extruder|3:#1,extruder');
  });

  it('derives letters, slot configs and slots per extruder', () => {
    expect([0, 25, 26, 53].map(slotLetter)).toEqual(['A', 'Z', 'A1', 'B2']);
    const topology: Topology = { ...DEFAULT_TOPOLOGY, extruders: ['extruder'] };
    expect(slotConfigOf(topology, topology.slots[3])).toEqual({ spoolNumber: 4, inputSensor: 'FS7', postMotorSensor: 'FS8', headSensor: 'FS10', tool: 1, heaterKey: 'extruder1' });
    expect(slotsForExtruder(DEFAULT_TOPOLOGY, 1).map((slot) => slot.id)).toEqual(['e2_a', 'e2_b']);
  });
});

const translate = (key: string) => (key === 'pp.qidiBox' ? 'QIDI Box' : key);

function qidiStatus(boxCount: unknown, variables: Record<string, unknown> = {}) {
  return {
    multi_color_controller: {
      hardware: { box_count: boxCount, connected: true },
      slots: {
        states: { slot0: 1, slot1: 0, slot2: 7 },
        materials: { slot0: { filament: { filament: 'PLA' }, color: '#ff0000', vendor: 'Acme' }, slot1: { color: 5 } },
      },
    },
    box_extras: { is_tool_change: 0 },
    save_variables: { variables: { value_t0: 'slot1', value_t3: 'slot0', value_t4: 7, enable_box: 1, ...variables } },
  };
}

describe('drivers', () => {
  it.each([
    [6, 16],
    [2, 8],
    [0, 4],
    ['x', 4],
  ])('QIDI box_count %s gives %i slots', (boxCount, slots) => {
    const system = describeSystem({ objects: ['multi_color_controller', 'extruder'], settings: null, status: qidiStatus(boxCount), translate })!;
    expect(system.kind).toBe('qidi-box');
    expect(system.label).toBe('QIDI Box');
    expect(system.topology.slots).toHaveLength(slots);
  });

  it('maps QIDI tools from value_t variables and reads the live state', () => {
    const system = qidiBoxDriver.describe({ objects: ['multi_color_controller', 'heater_bed'], settings: null, status: qidiStatus(1), translate })!;
    expect(system.toolNumbersBySlot).toEqual({ slot1: 0, slot0: 3 });
    expect(system.topology.hasBed).toBe(true);
    expect(qidiBoxDriver.loadSlot(system, 'slot0')).toBe('T3');
    expect(qidiBoxDriver.unload(system, 'slot1')).toBe('UNLOAD_T0');
    expect(() => qidiBoxDriver.loadSlot(system, 'slot2')).toThrow('нет карты value_t<n> для слота slot2 — команда не отправлена');
    expect(() => qidiBoxDriver.loadSlot(system, 'slot9')).toThrow('нет слота slot9');
    const state = readSystemState(qidiStatus(1), system)!;
    expect(state.slots.slot0).toEqual({ presence: 'present', material: 'PLA', color: '#ff0000', vendor: 'Acme' });
    expect(state.slots.slot1).toEqual({ presence: 'empty', material: null, color: null, vendor: null });
    expect(state.slots.slot2.presence).toBe('unknown');
    expect([state.changing, state.connected]).toEqual([false, true]);
    expect(readSystemState({ multi_color_controller: {} }, system)).toMatchObject({ changing: null, connected: null });
  });

  it('needs the controller object and its status for a QIDI box', () => {
    expect(describeSystem({ objects: ['multi_color_controller'], settings: null, status: null, translate })).toBeNull();
    expect(describeSystem({ objects: ['extruder'], settings: null, status: qidiStatus(1), translate })).toBeNull();
  });

  it('writes the Reelmark macros with the slot heater', () => {
    const system = reelmarkDriver.describe({ ...machine({ spools: [1, 2], extruders: ['extruder'], sensorCount: 0 }), status: null, translate }) as FilamentSystem;
    expect(system).toMatchObject({ kind: 'reelmark', label: 'Reelmark', toolNumbersBySlot: null });
    expect(reelmarkDriver.loadSlot(system, 'spool_2')).toBe('ACTIVATE_EXTRUDER EXTRUDER=extruder\nCHOOSE_SPOOL_2');
    expect(reelmarkDriver.unload(system, 'spool_1')).toBe('ACTIVATE_EXTRUDER EXTRUDER=extruder\nEJECT_SPOOL_1');
    expect(() => reelmarkDriver.unload(system, 'spool_3')).toThrow('нет слота spool_3');
  });

  it('logs a driver that throws and tries the next', () => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const spy = vi.spyOn(reelmarkDriver, 'describe').mockImplementation(() => {
      throw new Error('boom');
    });
    expect(describeSystem({ objects: ['multi_color_controller'], settings: null, status: qidiStatus(1), translate })?.kind).toBe('qidi-box');
    expect(warn).toHaveBeenCalledWith('[filament-systems] драйвер reelmark упал на describe', expect.any(Error));
    spy.mockRestore();
  });
});
