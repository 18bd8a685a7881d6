import { describe, expect, it } from 'vitest';
import {
  applyCommand,
  babystepDirection,
  blockOf,
  classifySave,
  defaultTarget,
  newValue,
  planZOffsetSave,
  readZOffset,
  refusalOf,
  sameValue,
  showMm,
  type ZOffsetReading,
} from './zOffset';

const reading = (over: Partial<ZOffsetReading>): ZOffsetReading => ({
  commands: null,
  settings: {},
  pending: {},
  probe: null,
  babystepMm: 0.05,
  activeExtruder: 'extruder',
  klipperState: 'ready',
  ...over,
});

const idexSettings = { idex_probe: { probe0_z_offset: '1.2', probe1_z_offset: 1.5 } };

describe('Z offset save plans', () => {
  it('stages per head on an IDEX printer with the staging command', () => {
    const plan = planZOffsetSave(reading({ settings: idexSettings, commands: ['IDEX_PROBE_STAGE_Z_OFFSET'], probe: { tools: [{ index: 1, z_offset: 1.5 }] } }));
    expect(plan).toMatchObject({ kind: 'ready', method: 'idex-stage' });
    const targets = plan.kind === 'ready' ? plan.targets : [];
    expect(targets.map((t) => [t.key, t.tool, t.configured, t.running])).toEqual([
      ['idex_probe.probe0_z_offset', 0, 1.2, null],
      ['idex_probe.probe1_z_offset', 1, 1.5, 1.5],
    ]);
    expect(defaultTarget(targets, 'extruder1')?.tool).toBe(1);
    expect(applyCommand(targets[0]!, 1.15)).toBe('IDEX_PROBE_STAGE_Z_OFFSET TOOL=0 Z=1.150');
  });

  it('falls back to the probe of the active head with an outdated module', () => {
    const plan = planZOffsetSave(reading({ settings: idexSettings, commands: ['Z_OFFSET_APPLY_PROBE'], probe: { name: 'idex_probe', active_tool: 1 } }));
    expect(plan).toMatchObject({ kind: 'ready', method: 'probe', targets: [{ key: 'idex_probe.probe1_z_offset', tool: 1, configured: 1.5 }] });
    expect(planZOffsetSave(reading({ settings: idexSettings, commands: ['Z_OFFSET_APPLY_PROBE'], probe: { name: 'idex_probe' } }))).toEqual({ kind: 'unsupported' });
  });

  it.each([
    ['probe:z_virtual_endstop', 'probe', 'bltouch.z_offset'],
    ['PA1', 'endstop', 'stepper_z.position_endstop'],
  ])('with both commands and endstop pin %s saves through %s', (pin, method, key) => {
    const settings = { bltouch: { z_offset: 2.1 }, stepper_z: { endstop_pin: pin, position_endstop: 0.5 } };
    const plan = planZOffsetSave(reading({ settings, commands: ['Z_OFFSET_APPLY_PROBE', 'Z_OFFSET_APPLY_ENDSTOP'] }));
    expect(plan).toMatchObject({ kind: 'ready', method, targets: [{ key }] });
  });

  it('reads availability from the sections when commands are unknown', () => {
    expect(planZOffsetSave(reading({ settings: { stepper_z: { position_endstop: '0.2' } } }))).toMatchObject({ method: 'endstop' });
    expect(planZOffsetSave(reading({ settings: { stepper_z: {} } }))).toEqual({ kind: 'unsupported' });
    expect(planZOffsetSave(reading({ settings: null }))).toEqual({ kind: 'unsupported' });
  });
});

describe('values and blocks', () => {
  it('computes and compares values', () => {
    expect(newValue(1.234, 0.05)).toBe(1.184);
    expect(newValue(null, 0.05)).toBeNull();
    expect(sameValue(1.2342, 1.234)).toBe(true);
    expect(sameValue(1.236, 1.234)).toBe(false);
    expect([0.0004, 0.01, -0.01].map(babystepDirection)).toEqual(['none', 'farther', 'closer']);
    expect(showMm(-0.05, 'en')).toBe('\u22120.050');
    expect(showMm(1.2345, 'ru')).toBe('1,235');
  });

  it.each([
    [{ babystepMm: 0.0004 }, 'no-babystep'],
    [{ klipperState: 'startup' }, 'not-ready'],
    [{ commands: null }, 'module-unknown'],
    [{ commands: ['G28'] }, 'module-outdated'],
    [{ commands: ['IDEX_PROBE_STAGE_Z_OFFSET'], probe: { tools: [{ index: 0, z_offset: 1.0 }] } }, 'running-changed'],
    [{ commands: ['IDEX_PROBE_STAGE_Z_OFFSET'] }, null],
  ] as [Partial<ZOffsetReading>, string | null][])('%j blocks with %s', (over, block) => {
    const full = reading({ settings: idexSettings, commands: ['IDEX_PROBE_STAGE_Z_OFFSET'], ...over });
    const plan = planZOffsetSave({ ...full, commands: ['IDEX_PROBE_STAGE_Z_OFFSET'] });
    expect(plan.kind === 'ready' && blockOf(full, plan.targets[0]!)).toBe(block);
  });
});

describe('save outcomes', () => {
  const entry = { key: 'probe.z_offset', method: 'probe' as const, tool: null, section: 'probe', option: 'z_offset', configured: 1.234, running: null, staged: null };
  const queue = (value: unknown) => ({
    success: true as const,
    data: { status: { configfile: { save_config_pending_items: value === undefined ? {} : { probe: { z_offset: value } } } } },
  });
  const ok = { success: true as const, data: 'ok' };
  const failed = (error: string) => ({ success: false as const, error });

  it('classifies refusals before reading the queue', () => {
    expect(refusalOf(failed('HTTP 403: Forbidden'))).toEqual({ kind: 'forbidden' });
    expect(refusalOf(failed('HTTP 400: Unknown command'))).toEqual({ kind: 'rejected', message: 'Unknown command' });
    expect(refusalOf(failed('HTTP 502: Bad gateway'))).toBeNull();
    expect(refusalOf(failed('Request timed out after 10000ms'))).toBeNull();
  });

  it.each([
    [ok, queue('1.2342'), 1.234, 'staged'],
    [ok, queue(1.236), 1.234, 'mismatch'],
    [ok, queue(undefined), 1.234, 'notQueued'],
    [ok, queue(1.5), null, 'staged'],
    [failed('HTTP 502: x'), queue(undefined), 1.234, 'noReply'],
    [failed('HTTP 502: x'), queue(1.234), 1.234, 'staged'],
    [ok, failed('Network error'), 1.234, 'unverified'],
  ] as const)('%j then %j → %s', (sent, read, expected, kind) => expect(classifySave(sent, read, entry, expected).kind).toBe(kind));
});

describe('reading the printer', () => {
  it('fails with the reading texts', async () => {
    const answer = (data: unknown) => async (path: string) => (path.includes('help') ? { success: true as const, data: { G28: '' } } : { success: true as const, data });
    expect(await readZOffset(async () => ({ success: false, error: '' }))).toEqual({ ok: false, error: 'Принтер не ответил' });
    expect(await readZOffset(answer({}))).toEqual({ ok: false, error: 'Нет статуса в ответе принтера' });
    expect(await readZOffset(answer({ status: {} }))).toEqual({ ok: false, error: 'Нет конфига в ответе принтера' });
    expect(await readZOffset(answer({ status: { configfile: {} } }))).toEqual({ ok: false, error: 'Нет настроек конфига в ответе принтера' });
    const read = await readZOffset(answer({ status: { configfile: { settings: {} }, gcode_move: { homing_origin: [0, 0, -0.05, 0] }, webhooks: { state: 'ready' } } }));
    expect(read).toMatchObject({ ok: true, reading: { commands: ['G28'], babystepMm: -0.05, klipperState: 'ready' } });
  });
});
