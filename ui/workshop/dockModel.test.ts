import { describe, expect, it } from 'vitest';
import {
  accumulateAngle,
  chainNodes,
  ClickGuard,
  dialAngle,
  dialLabels,
  dialScale,
  dialValueAt,
  discoverObjects,
  dockHeaters,
  dockOrder,
  dockSlots,
  dockTiles,
  factsObjects,
  factsOf,
  isFirstLayer,
  jobStatusKey,
  knobAngle,
  lastJobAndFiles,
  materialOf,
  pointerAngle,
  resampleMesh,
  signedChange,
  spoolsOf,
  typedDialValue,
  type PrinterFacts,
  type TileInputs,
} from './dockModel';
import { objectsQuery } from '../services/printers/reader';
import { STATUS_CASES } from '../services/printers/statusCases';

describe('dock facts', () => {
  it('discovers chamber, two sorted dryers, the light and the levelling macro', () => {
    const d = discoverObjects([
      'extruder',
      'heater_generic Dryer_B',
      'heater_generic chamber-heater',
      'heater_generic filament_box',
      'heater_generic dry_a',
      'output_pin beeper',
      'neopixel Chamber_LED',
      'output_pin caselight',
      'save_variables',
      'z_tilt',
    ]);
    expect(d).toEqual({
      chamber: 'heater_generic chamber-heater',
      dryers: ['heater_generic Dryer_B', 'heater_generic dry_a'],
      light: { kind: 'led', name: 'Chamber_LED' },
      lightObject: 'neopixel Chamber_LED',
      hasSaveVariables: true,
      leveling: 'Z_TILT_ADJUST',
    });
    expect(discoverObjects(['quad_gantry_level', 'z_tilt', 'output_pin work_light']).light).toEqual({ kind: 'pin', name: 'work_light' });
    expect(objectsQuery(factsObjects(d))).toContain('heater_generic%20chamber-heater=temperature,target,power');
    expect(objectsQuery(factsObjects(d))).toContain('neopixel%20Chamber_LED=color_data');
  });

  it('reads a printing answer', () => {
    const d = discoverObjects(['output_pin caselight', 'heater_generic chamber', 'save_variables']);
    const facts = factsOf(
      {
        extruder: { temperature: 215.4, target: 215, power: 1.4 },
        heater_bed: { temperature: 60, target: 60 },
        'heater_generic chamber': { temperature: 40, target: 0 },
        print_stats: { filename: 'cube.gcode', message: '', info: { current_layer: 3, total_layer: 0 } },
        webhooks: { state: 'ready', state_message: 'ok' },
        gcode_move: { speed_factor: 1.25, extrude_factor: 0.954, homing_origin: [0, 0, -0.05] },
        fan: { speed: 0.5 },
        'output_pin caselight': { value: 0 },
        save_variables: {
          variables: { spool_2_material: ' "PETG" ', spool_2_color_hex: 'ff0000', loaded_2: 1, spool_1_material: 'PLA', spool_1_remaining_g: 0, spool_1_color_hex: 'red' },
        },
      },
      d,
    );
    expect(facts).toMatchObject({
      nozzle: { now: 215.4, target: 215, power: 1 },
      bed: { now: 60, target: 60 },
      chamber: { now: 40, target: 0, name: 'chamber' },
      layer: { current: 3, total: null },
      isFault: false,
      filename: 'cube.gcode',
      speed: 125,
      flow: 95,
      zOffset: -0.05,
      fan: 50,
      lightTarget: { kind: 'pin', name: 'caselight' },
      isLightOn: false,
      spools: [
        { number: 1, material: 'PLA', color: null, grams: null, loaded: false },
        { number: 2, material: 'PETG', color: '#ff0000', grams: null, loaded: true },
      ],
    });
    expect(facts.nozzle2).toBeUndefined();
    expect(facts.message).toBeUndefined();
  });

  it('takes the Klipper message on a fault and survives hostile values', () => {
    const facts = factsOf(
      { webhooks: { state: 'shutdown', state_message: 'MCU lost' }, print_stats: { message: 'x', info: { current_layer: -1 } }, extruder: { temperature: 'hot' }, gcode_move: [] },
      null,
    );
    expect(facts).toEqual({ isFault: true, message: 'MCU lost' });
    expect(factsOf(null, null)).toEqual({ isFault: false });
    // Klipper's state is read as the fleet reads it, whatever its case and spacing.
    expect(factsOf({ webhooks: { state: ' Error ', state_message: 'Lost' } }, null)).toEqual({ isFault: true, message: 'Lost' });
  });

  // The printers' shared status payloads, as the dock reads them.
  const DOCK: Record<string, Pick<PrinterFacts, 'isFault' | 'message' | 'layer' | 'filename' | 'nozzle' | 'speed' | 'zOffset'>> = {
    printing: {
      isFault: false,
      layer: { current: 3, total: 120 },
      filename: 'parts/cube.gcode',
      nozzle: { now: 215.3, target: 215, power: 0.42 },
      speed: 110,
      zOffset: -0.05,
    },
    'paused, progress beyond the end': { isFault: false, filename: 'a.gcode' },
    error: { isFault: true, message: 'MCU lost', filename: 'a.gcode' },
    'Klipper shut down while standing by': { isFault: true, message: "Lost communication with MCU 'mcu'" },
    standby: { isFault: false, message: 'Ready', nozzle: { now: 24, target: 0 } },
    'missing objects': { isFault: false },
    'odd types': { isFault: false },
    'a state named like an object property': { isFault: false },
  };
  it.each(STATUS_CASES)('reads the %s payload', (name, { status }) => {
    const { isFault, message, layer, filename, nozzle, speed, zOffset } = factsOf(status, null);
    const read = Object.fromEntries(Object.entries({ isFault, message, layer, filename, nozzle, speed, zOffset }).filter(([, value]) => value !== undefined));
    expect(read).toEqual(DOCK[name]);
  });

  it.each([
    [
      'flat',
      [
        [0.1, 0.1],
        [0.1, 0.1],
      ],
      0,
      0.5,
    ],
    ['ragged', [[0, 1], [0]], null, null],
    ['non-finite', [[0, Number.NaN]], null, null],
    ['empty', [], null, null],
  ])('mesh %s', (_, matrix, range, cell) => {
    const mesh = resampleMesh(matrix);
    if (range === null) expect(mesh).toBeNull();
    else {
      expect(mesh!.range).toBe(range);
      expect(mesh!.cells.every((c) => c === cell)).toBe(true);
    }
  });

  it('resamples a mesh bilinearly to 7 × 7 over 0..1', () => {
    const mesh = resampleMesh([
      [0, 0.2],
      [0.1, 0.3],
    ])!;
    expect(mesh.cells).toHaveLength(49);
    expect(mesh.range).toBeCloseTo(0.3, 9);
    expect(mesh.cells[0]).toBe(0);
    expect(mesh.cells[48]).toBeCloseTo(1, 9);
    expect(mesh.cells[24]).toBeCloseTo(0.5, 9);
  });

  it('lists spools in ascending number and joins materials once', () => {
    expect(spoolsOf({ spool_10_material: 'A', spool_9_material: 'B', other: 1 }).map((s) => s.number)).toEqual([9, 10]);
    expect(materialOf('PLA;PETG; PLA;;')).toBe('PLA, PETG');
    expect(materialOf(3)).toBeNull();
  });
});

describe('dock tiles', () => {
  const base: TileInputs = {
    state: 'idle',
    isFirstLayer: false,
    hasOrder: false,
    hasMaterial: false,
    hasLastJob: false,
    hasFiles: false,
    hasMesh: false,
    recentlyCommanded: false,
    hasCamera: true,
  };
  it.each<[Partial<TileInputs>, string]>([
    [{ state: 'printing', isFirstLayer: true }, 'cameraFirst zFirst heat motion'],
    [{ state: 'printing', hasMaterial: true }, 'camera heat z motion material'],
    [{ state: 'printing', hasMaterial: true, hasOrder: true }, 'camera heat z motion order'],
    [{ state: 'paused', hasMaterial: true, hasOrder: true }, 'camera heat material order'],
    [{ state: 'awaiting' }, 'cameraPart heat'],
    [{ state: 'error' }, 'fault heat console cameraFault'],
    [{ state: 'muted' }, 'chain'],
    [{ state: 'idle', hasLastJob: true, hasFiles: true, hasMesh: true }, 'last files heat prep mesh'],
    [{ state: 'not_participating', recentlyCommanded: true }, 'cameraCommand heat prep'],
    [{ state: 'not_participating', recentlyCommanded: true, hasCamera: false }, 'heat prep'],
    [{ state: 'printing', recentlyCommanded: true }, 'camera heat z motion'],
  ])('%j', (inputs, tiles) => {
    expect(dockTiles({ ...base, ...inputs }).join(' ')).toBe(tiles);
  });

  it.each([
    [{ current: 2, total: 100 }, undefined, true],
    [{ current: 3, total: 100 }, undefined, false],
    [undefined, 599, true],
    [undefined, 600, false],
  ])('first layer with layer %j and duration %j: %s', (layer, duration, first) => {
    expect(isFirstLayer('printing', layer, duration)).toBe(first);
  });

  it.each<[boolean, boolean, string | null, string]>([
    [true, true, null, 'hub:ok vpn:broken printer:unknown klipper:unknown'],
    [true, false, 'printers.live.offline', 'hub:ok vpn:ok printer:broken klipper:unknown'],
    [false, false, 'workshop.klippy.startup', 'hub:ok printer:ok klipper:broken'],
    [false, false, 'printers.unavailable', 'hub:ok printer:unknown klipper:unknown'],
  ])('chain of hub=%s vpnDown=%s reason=%s', (isHub, vpnDown, reason, marks) => {
    expect(
      chainNodes(isHub, vpnDown, reason)
        .map((n) => `${n.node}:${n.mark}`)
        .join(' '),
    ).toBe(marks);
  });

  it('limits the dial to ±30 while printing and clamps when idle', () => {
    const busy = dialScale(500, 215, true);
    expect(busy).toEqual({ min: 185, max: 245, step: 1, windowed: true });
    expect(typedDialValue(300, busy)).toBeNull();
    expect(typedDialValue(230, busy)).toBe(230);
    const idle = dialScale(500, 0, false);
    expect(idle).toEqual({ min: 0, max: 500, step: 5, windowed: false });
    expect(typedDialValue(999, idle)).toBe(500);
  });
});

describe('dock data', () => {
  it('takes the spools first, else reported slots, else declared ones', () => {
    const spool = { number: 2, material: 'PETG', color: '#00ff00', grams: 300, loaded: true };
    const device = {
      last_poll_slots: [
        { slot: 'A', material_type: 'PLA', color: '#112233', spool_code: 'SP-7', grams_left: 410 },
        { material_type: 'ABS', grams_left: -1, spool_code: 5 },
      ],
      declared_slots: [{ slot: '9', material_type: 'TPU' }],
    };
    expect(dockSlots([spool], device)).toEqual([{ key: '2', color: '#00ff00', material: 'PETG', grams: 300, active: true, spoolCode: null }]);
    expect(dockSlots(undefined, device)).toEqual([
      { key: 'A', color: '#112233', material: 'PLA', grams: 410, active: false, spoolCode: 'SP-7' },
      { key: '1', color: null, material: 'ABS', grams: null, active: false, spoolCode: null },
    ]);
    expect(dockSlots([], { last_poll_slots: [], declared_slots: device.declared_slots }).map((s) => s.key)).toEqual(['9']);
    expect(dockSlots(undefined, { last_poll_slots: 'junk', declared_slots: null })).toEqual([]);
  });

  it('takes the order from the lease, else from a last attempt still on the bed', () => {
    const overview = {
      leases: [{ device_id: 1, order_id: 'o1', order_name: 'Brackets', seq: 3, order_quantity: 10 }],
      orders: [{ order_id: 'o1', counts: { done: 2 } }],
      devices: [
        { device_id: 2, last_attempt: { on_bed: true, order_name: 'Lids', seq: 1, order_quantity: 4, ended_at: '2026-12-14T10:00:00Z' } },
        { device_id: 3, last_attempt: { on_bed: false, order_name: 'Lids', seq: 2, order_quantity: 4 } },
        { device_id: 4, last_attempt: { on_bed: true, order_name: 'Lids', seq: 0, order_quantity: 4 } },
      ],
    };
    expect(dockOrder(overview, 1)).toEqual({ name: 'Brackets', seq: 3, quantity: 10, done: 2, endedAt: null });
    expect(dockOrder(overview, 2)).toEqual({ name: 'Lids', seq: 1, quantity: 4, done: null, endedAt: '2026-12-14T10:00:00Z' });
    expect(dockOrder(overview, 3)).toBeNull();
    expect(dockOrder(overview, 4)).toBeNull();
    expect(dockOrder(null, 1)).toBeNull();
  });

  it('splits history into the last job and up to three other existing files', () => {
    const job = (filename: string, exists = true) => ({ filename, status: 'completed', endedAt: 1, exists });
    const { lastJob, files } = lastJobAndFiles([
      job('a.gcode'),
      job('b.gcode'),
      job('a.gcode'),
      job('gone.gcode', false),
      job('b.gcode'),
      job('c.gcode'),
      job('d.gcode'),
      job('e.gcode'),
    ]);
    expect(lastJob?.filename).toBe('a.gcode');
    expect(files.map((f) => f.filename)).toEqual(['b.gcode', 'c.gcode', 'd.gcode']);
    expect(lastJobAndFiles(undefined)).toEqual({ lastJob: null, files: [] });
  });

  it.each([
    ['completed', 'workshop.dock.job.completed'],
    ['cancelled', 'workshop.dock.job.cancelled'],
    ['klippy_shutdown', 'workshop.dock.job.failed'],
    ['interrupted', 'workshop.dock.job.failed'],
    ['in_progress', null],
  ])('job status %s', (status, key) => {
    expect(jobStatusKey(status)).toBe(key);
  });

  it('lists heaters in order with their tops', () => {
    const h = { now: 20, target: 0 };
    const facts = {
      isFault: false,
      nozzle: h,
      bed: h,
      chamber: { ...h, object: 'heater_generic chamber', name: 'chamber' },
      dryers: [
        { ...h, object: 'heater_generic box1', name: 'box1' },
        { ...h, object: 'heater_generic box2', name: 'box2' },
      ],
    };
    expect(dockHeaters(facts).map((x) => `${x.labelKey}:${x.top}`)).toEqual(['pp.hotend:500', 'pp.bed:200', 'pp.chamber:120', 'pp.drying1:120', 'pp.drying2:120']);
    expect(
      dockHeaters({ ...facts, nozzle2: h })
        .map((x) => x.object)
        .slice(0, 3),
    ).toEqual(['extruder', 'extruder1', 'heater_bed']);
  });
});

describe('click guard', () => {
  it.each([
    ['opened', 399, false],
    ['opened', 400, true],
    ['changed', 500, false],
    ['changed', 700, true],
  ] as const)('%s, pressed after %i ms: %s', (event, after, allowed) => {
    const guard = new ClickGuard();
    expect(guard.allows(1000)).toBe(true);
    guard[event](1000);
    expect(guard.allows(1000 + after)).toBe(allowed);
  });

  it('keeps the longer of an open and a change', () => {
    const guard = new ClickGuard();
    guard.changed(1000);
    guard.opened(1100);
    expect(guard.allows(1600)).toBe(false);
    expect(guard.allows(1700)).toBe(true);
  });
});

describe('heater dial', () => {
  const windowed = dialScale(500, 215, true);
  const full = dialScale(500, 0, false);

  it.each([
    [full, 0, -100],
    [full, 250, 0],
    [full, 500, 100],
    [windowed, 215, 0],
    [windowed, 185, -100],
  ])('places %j value %i at %i°', (scale, value, angle) => {
    expect(dialAngle(value, scale)).toBeCloseTo(angle);
    expect(dialValueAt(angle, scale)).toBe(value);
  });

  it('rounds to the step and holds values to the arc', () => {
    expect(dialValueAt(1, full)).toBe(255);
    expect(dialValueAt(130, full)).toBe(500);
    expect(dialValueAt(3.4, windowed)).toBe(216);
  });

  it('follows the pointer across the seam and stops at ±140°', () => {
    expect(accumulateAngle(170, -170)).toBe(140);
    expect(accumulateAngle(120, 135)).toBe(135);
    expect(accumulateAngle(-120, 170)).toBe(-140);
    expect(accumulateAngle(10, 30)).toBe(30);
    expect(pointerAngle(0, -1)).toBeCloseTo(0);
    expect(pointerAngle(1, 0)).toBeCloseTo(90);
  });

  it('shows the knob past the arc at 18 % of the overshoot', () => {
    expect(knobAngle(140, full)).toBeCloseTo(107.2);
    expect(knobAngle(-120, full)).toBeCloseTo(-103.6);
    expect(knobAngle(1, full)).toBeCloseTo(1 + 0.3 * (dialAngle(255, full) - 1));
  });

  it.each([
    [full, 500, [0, 100, 200, 300, 400, 500]],
    [dialScale(200, 60, false), 200, [0, 50, 100, 150, 200]],
    [dialScale(120, 0, false), 120, [0, 40, 80, 120]],
    [windowed, 500, [200, 220, 240]],
  ])('labels of %j', (scale, top, labels) => {
    expect(dialLabels(scale, top)).toEqual(labels);
  });

  it('writes the change with a true minus', () => {
    expect(signedChange(12)).toBe('+12°');
    expect(signedChange(-5)).toBe('−5°');
  });
});

describe('light discovery', () => {
  it.each([
    ['output_pin caselight', { kind: 'pin', name: 'caselight' }],
    ['output_pin case_light', { kind: 'pin', name: 'case_light' }],
    ['led chamber_led', { kind: 'led', name: 'chamber_led' }],
    ['dotstar CavityLight', { kind: 'led', name: 'CavityLight' }],
    ['neopixel desk_lamp', { kind: 'led', name: 'desk_lamp' }],
    ['output_pin worklight', { kind: 'pin', name: 'worklight' }],
    ['output_pin beeper', null],
    ['fan caselight', null],
    ['led status', null],
  ])('%s', (object, light) => {
    expect(discoverObjects([object]).light).toEqual(light);
  });
});
