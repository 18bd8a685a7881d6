import { describe, expect, it } from 'vitest';
import { chainNodes, dialScale, discoverObjects, dockTiles, factsOf, factsQuery, isFirstLayer, materialOf, resampleMesh, spoolsOf, typedDialValue, type TileInputs } from './dockModel';

describe('dock facts', () => {
  it('discovers chamber, two sorted dryers, the light and the levelling macro', () => {
    const d = discoverObjects([
      'extruder', 'heater_generic Dryer_B', 'heater_generic chamber-heater', 'heater_generic filament_box', 'heater_generic dry_a',
      'output_pin beeper', 'neopixel Chamber_LED', 'output_pin caselight', 'save_variables', 'z_tilt',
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
    expect(factsQuery(d)).toContain('heater_generic%20chamber-heater=temperature,target,power');
    expect(factsQuery(d)).toContain('neopixel%20Chamber_LED=color_data');
  });

  it('reads a printing answer', () => {
    const d = discoverObjects(['output_pin caselight', 'heater_generic chamber', 'save_variables']);
    const facts = factsOf({
      extruder: { temperature: 215.4, target: 215, power: 1.4 },
      heater_bed: { temperature: 60, target: 60 },
      'heater_generic chamber': { temperature: 40, target: 0 },
      print_stats: { filename: 'cube.gcode', message: '', info: { current_layer: 3, total_layer: 0 } },
      webhooks: { state: 'ready', state_message: 'ok' },
      gcode_move: { speed_factor: 1.25, extrude_factor: 0.954, homing_origin: [0, 0, -0.05] },
      fan: { speed: 0.5 },
      'output_pin caselight': { value: 0 },
      save_variables: { variables: { spool_2_material: ' "PETG" ', spool_2_color_hex: 'ff0000', loaded_2: 1, spool_1_material: 'PLA', spool_1_remaining_g: 0, spool_1_color_hex: 'red' } },
    }, d);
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
    const facts = factsOf({ webhooks: { state: 'shutdown', state_message: 'MCU lost' }, print_stats: { message: 'x', info: { current_layer: -1 } }, extruder: { temperature: 'hot' }, gcode_move: [] }, null);
    expect(facts).toEqual({ isFault: true, message: 'MCU lost' });
    expect(factsOf(null, null)).toEqual({ isFault: false });
  });

  it.each([
    ['flat', [[0.1, 0.1], [0.1, 0.1]], 0, 0.5],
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
    const mesh = resampleMesh([[0, 0.2], [0.1, 0.3]])!;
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
  const base: TileInputs = { state: 'idle', isFirstLayer: false, hasOrder: false, hasMaterial: false, hasLastJob: false, hasFiles: false, hasMesh: false, recentlyCommanded: false, hasCamera: true };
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
    expect(chainNodes(isHub, vpnDown, reason).map((n) => `${n.node}:${n.mark}`).join(' ')).toBe(marks);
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
