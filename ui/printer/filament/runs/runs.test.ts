import { describe, expect, it } from 'vitest';
import { DEFAULT_TOPOLOGY, slotConfigOf } from '../topology';
import { clearEjectGcode, purgeGcode, spoolIdentityGcode, spoolRecordGcode, stopFeedGcode } from './gcode';
import { adoptOrphan, FEED_TIMEOUT_MS, newLoadRun, newUnloadRun, stepRun, type Run, type RunCommand } from './run';
import { feedProgress, nozzleOf, slotDisplayOf, slotStateOf, updateFeed, type SlotState } from './slotState';

const config = slotConfigOf(DEFAULT_TOPOLOGY, DEFAULT_TOPOLOGY.slots[0]);

function slot(fields: Partial<SlotState> = {}): SlotState {
  return {
    inputDetected: false,
    postMotorDetected: false,
    headDetected: false,
    preloaded: false,
    loaded: false,
    needPlace: false,
    needChoose: false,
    needEject: false,
    atHead: false,
    remainingMm: null,
    fedMm: null,
    progress: 0,
    material: null,
    storedTempC: null,
    ...fields,
  };
}

describe('slot state', () => {
  it('reads sensors and save variables of the slot', () => {
    const state = slotStateOf(
      config,
      {
        sensors: [
          { name: 'fs1', filamentDetected: true },
          { name: 'FS2', filamentDetected: false },
        ],
        variables: { preloaded_1: 1, loaded_1: 0, need_to_choose_spool_1: 1, choose_spool_1_remaining: '800', spool_1_material: `'"PETG "'`, spool_1_hotend_c: 240 },
      },
      null,
    );
    expect(state).toMatchObject({
      inputDetected: true,
      postMotorDetected: false,
      headDetected: null,
      preloaded: true,
      loaded: false,
      needChoose: true,
      remainingMm: 800,
      fedMm: 0,
      material: 'PETG',
      storedTempC: 240,
    });
  });

  it('follows the feed: 800 → 200 gives 0.75, capped by 2750 mm and 0.97', () => {
    let feed = updateFeed(null, true, 800);
    feed = updateFeed(feed, true, 200);
    expect(feed).toEqual({ seedMm: 800, fedMm: 600 });
    expect(feedProgress(feed, false)).toBe(0.75);
    expect(feedProgress({ seedMm: 5500, fedMm: 2750 }, false)).toBe(0.97);
    expect(feedProgress({ seedMm: 5500, fedMm: 1375 }, false)).toBe(0.5);
    expect(feedProgress({ seedMm: 0, fedMm: 0 }, false)).toBe(0);
    expect(feedProgress(null, true)).toBe(1);
    expect(updateFeed(feed, false, 100)).toBe(feed);
  });

  it.each([
    ['error', slot({ loaded: true }), { stage: 'error', timedOut: false }, 'error', 0],
    ['unloading', slot({ needEject: true, needChoose: true }), null, 'unloading', 1],
    ['loading (fill clamped up)', slot({ needChoose: true, progress: 0 }), null, 'loading', 0.05],
    ['loading (fill clamped down)', slot({ needChoose: true, progress: 1 }), null, 'loading', 0.95],
    ['check with material', slot({ loaded: true, headDetected: true }), null, 'check', 0],
    ['loaded', slot({ loaded: true, inputDetected: true, headDetected: null }), null, 'loaded', 1],
    ['check: head empty', slot({ loaded: true, inputDetected: true, headDetected: false }), null, 'check', 0],
    ['check: post-motor without input', slot({ postMotorDetected: true }), null, 'check', 0],
    ['fed', slot({ inputDetected: true, postMotorDetected: true }), null, 'fed', 0],
    ['ready', slot({ inputDetected: true, postMotorDetected: null }), null, 'ready', 0],
    ['empty', slot(), null, 'empty', 0],
    ['unknown', slot({ inputDetected: null, postMotorDetected: null }), null, 'unknown', 0],
  ] as const)('display kind %s', (_, state, run, kind, fill) => {
    expect(slotDisplayOf(state, run)).toMatchObject({ kind, fill });
  });

  it('reads the nozzle of the slot heater: at target within 2 °C', () => {
    const first = { temperature: 238.5, target: 240 };
    const second = { temperature: 200, target: 240 };
    expect(nozzleOf('extruder', first, second).atTarget).toBe(true);
    expect(nozzleOf('extruder1', first, second).atTarget).toBe(false);
    expect(nozzleOf('extruder', { temperature: 0, target: 0 }, null).atTarget).toBe(false);
  });
});

describe('records', () => {
  it('writes a spool record with a cleaned material and bounded figures', () => {
    expect(spoolRecordGcode(2, ' PLA "Silk";  #red\'', 214.6, { totalG: 0, remainingG: 0, colorHex: 'AbCdEf', density: 1.23456 }).split('\n')).toEqual([
      `SAVE_VARIABLE VARIABLE=spool_2_material VALUE='"PLA Silk red"'`,
      'SAVE_VARIABLE VARIABLE=spool_2_temp VALUE=215',
      'SAVE_VARIABLE VARIABLE=spool_2_remaining_g VALUE=0',
      `SAVE_VARIABLE VARIABLE=spool_2_color_hex VALUE='"abcdef"'`,
      'SAVE_VARIABLE VARIABLE=spool_2_density VALUE=1.235',
    ]);
    expect(spoolRecordGcode(1, 'x'.repeat(40), 200, { totalG: 1000, remainingG: 10001, colorHex: 'red', density: 3 }).split('\n')).toEqual([
      `SAVE_VARIABLE VARIABLE=spool_1_material VALUE='"${'x'.repeat(24)}"'`,
      'SAVE_VARIABLE VARIABLE=spool_1_temp VALUE=200',
      'SAVE_VARIABLE VARIABLE=spool_1_total_g VALUE=1000',
      `SAVE_VARIABLE VARIABLE=spool_1_color_hex VALUE='""'`,
      'SAVE_VARIABLE VARIABLE=spool_1_density VALUE=0',
    ]);
  });

  it.each([
    ['https://hub/s/4f7k-9qz2?x=1', 42, `'"4F7K9QZ2"'`, 42],
    ['4F7K 9QZ', 42, `'""'`, 0],
    ['4F7K9QZ2', 10000000, `'"4F7K9QZ2"'`, 0],
    [null, 5, `'""'`, 0],
  ])('spool identity of %s / %s', (code, number, value, kept) => {
    expect(spoolIdentityGcode(3, code, number)).toBe(`SAVE_VARIABLE VARIABLE=spool_3_code VALUE=${value}\nSAVE_VARIABLE VARIABLE=spool_3_number VALUE=${kept}`);
  });

  it('writes stop feed, clear eject and purge', () => {
    expect(stopFeedGcode(4)).toBe('SAVE_VARIABLE VARIABLE=need_to_choose_spool_4 VALUE=0\nSAVE_VARIABLE VARIABLE=choose_spool_4_remaining VALUE=0');
    expect(clearEjectGcode(4)).toBe('SAVE_VARIABLE VARIABLE=need_to_eject_spool_4 VALUE=0');
    expect(purgeGcode('extruder1', 100)).toBe('ACTIVATE_EXTRUDER EXTRUDER=extruder1\nM83\nG1 E100 F300');
  });
});

type Step = { at: number; slot: Partial<SlotState>; hot?: boolean; printing?: boolean; dialogOpen?: boolean; stage: string | null; commands?: RunCommand[] };

/** Steps a run through readings; each row gives the expected stage (null: the run ended) and commands. */
function play(start: Run, steps: Step[]) {
  let run: Run | null = start;
  for (const [index, step] of steps.entries()) {
    if (!run) throw new Error(`run ended before step ${index}`);
    if (step.dialogOpen !== undefined) run = { ...run, dialogOpen: step.dialogOpen };
    const result = stepRun(run, slot(step.slot), { now: step.at, heaterAtTarget: step.hot ?? false, isPrinting: step.printing ?? false });
    expect({ index, stage: result.run?.stage ?? null, commands: result.commands }).toEqual({ index, stage: step.stage, commands: step.commands ?? [] });
    run = result.run;
  }
  return run;
}

const load = () => newLoadRun({ now: 0, material: 'PLA', loadTemp: 210 });

describe('load runs', () => {
  it('goes through a full load; purging waits for the dialog, closing turns the heater off', () => {
    const end = play(load(), [
      { at: 1, slot: {}, stage: 'insert' },
      { at: 2, slot: { inputDetected: true }, stage: 'preloading', commands: ['place'] },
      { at: 3, slot: { inputDetected: true }, stage: 'preloading' },
      { at: 4, slot: { preloaded: true }, stage: 'heating' },
      { at: 5, slot: { preloaded: true }, stage: 'heating' },
      { at: 6, slot: { preloaded: true }, hot: true, stage: 'toHead', commands: ['choose'] },
      { at: 7, slot: { preloaded: true, needChoose: true, remainingMm: 800 }, hot: true, stage: 'toHead' },
      { at: 8, slot: { loaded: true }, hot: true, stage: 'purging', commands: ['purge'] },
      { at: 9, slot: { loaded: true }, hot: true, stage: 'purging' },
      { at: 10, slot: { loaded: true }, dialogOpen: false, stage: 'done', commands: ['heaterOff'] },
      { at: 11, slot: { loaded: true }, stage: null },
    ]);
    expect(end).toBeNull();
  });

  it('keeps the nozzle hot when asked and stays done while the dialog is open', () => {
    const run = { ...load(), stage: 'purging' as const, keepHot: true };
    play(run, [
      { at: 1, slot: { loaded: true }, dialogOpen: false, stage: 'done' },
      { at: 2, slot: {}, dialogOpen: true, stage: 'done' },
    ]);
  });

  it('records the choose and the feed it follows', () => {
    const run = { ...load(), stage: 'heating' as const };
    const chosen = stepRun(run, slot({ preloaded: true }), { now: 50, heaterAtTarget: true, isPrinting: false }).run!;
    expect(chosen).toMatchObject({ chooseSent: true, feedStartedAt: 50 });
    const fed = stepRun(chosen, slot({ needChoose: true, remainingMm: 800 }), { now: 60, heaterAtTarget: true, isPrinting: false }).run!;
    const further = stepRun(fed, slot({ needChoose: true, remainingMm: 200 }), { now: 70, heaterAtTarget: true, isPrinting: false }).run!;
    expect(further.feed).toEqual({ seedMm: 800, fedMm: 600 });
  });

  it('stops the feed after five minutes without a load', () => {
    const run = { ...load(), stage: 'toHead' as const, feedStartedAt: 1000 };
    play(run, [
      { at: 1000 + FEED_TIMEOUT_MS, slot: { needChoose: true, remainingMm: 500 }, stage: 'toHead' },
      { at: 1001 + FEED_TIMEOUT_MS, slot: { needChoose: true, remainingMm: 500 }, stage: 'error', commands: ['stopFeed'] },
      { at: 2000 + FEED_TIMEOUT_MS, slot: { needChoose: true }, stage: 'error' },
    ]);
  });

  it('ignores a glitch under 6 s and fails on one that lasts', () => {
    const run = { ...load(), stage: 'toHead' as const, feedStartedAt: 0 };
    play(run, [
      { at: 1000, slot: { remainingMm: 0 }, stage: 'toHead' },
      { at: 6999, slot: { remainingMm: 0 }, stage: 'toHead' },
      { at: 7000, slot: { needChoose: true, remainingMm: 300 }, stage: 'toHead' },
      { at: 8000, slot: { remainingMm: 0 }, stage: 'toHead' },
      { at: 14001, slot: { remainingMm: 0 }, stage: 'error' },
    ]);
  });

  it('ends an adopted closed run silently on a lasting interruption', () => {
    const adopted = adoptOrphan(slot({ needChoose: true, material: 'ABS', storedTempC: 250 }), 0)!;
    expect(adopted).toMatchObject({ mode: 'load', stage: 'toHead', chooseSent: true, feedStartedAt: 0, dialogOpen: false, adopted: true, material: 'ABS', loadTemp: 250 });
    play(adopted, [
      { at: 1000, slot: { remainingMm: 0 }, stage: 'toHead' },
      { at: 8000, slot: { remainingMm: 0 }, stage: null },
    ]);
  });

  it('freezes while a print runs', () => {
    const run = { ...load(), stage: 'toHead' as const, feedStartedAt: 0 };
    play(run, [
      { at: FEED_TIMEOUT_MS * 2, slot: { loaded: true }, printing: true, stage: 'toHead' },
      { at: FEED_TIMEOUT_MS * 2, slot: { loaded: true }, stage: 'purging', commands: ['purge'] },
    ]);
  });
});

describe('unload runs', () => {
  const unload = () => newUnloadRun({ now: 0, loadTemp: 230 });

  it('heats, ejects, waits for the acknowledgement and turns the heater off', () => {
    play(unload(), [
      { at: 1, slot: { loaded: true }, stage: 'heating' },
      { at: 2, slot: { loaded: true }, hot: true, stage: 'ejecting', commands: ['eject'] },
      { at: 3, slot: {}, hot: true, stage: 'ejecting' },
      { at: 4, slot: { needEject: true, loaded: true }, stage: 'ejecting' },
      { at: 5, slot: {}, stage: 'done', commands: ['heaterOff'] },
      { at: 6, slot: {}, stage: 'done' },
      { at: 7, slot: {}, dialogOpen: false, stage: null },
    ]);
  });

  it.each([
    [true, 'error'],
    [false, null],
  ])('an interruption with the dialog open %s lasting 6 s gives %s', (dialogOpen, end) => {
    const run = { ...unload(), stage: 'ejecting' as const, ejectAcked: true, dialogOpen };
    play(run, [
      { at: 1000, slot: { loaded: true }, stage: 'ejecting' },
      { at: 3000, slot: { needEject: true, loaded: true }, stage: 'ejecting' },
      { at: 10000, slot: { loaded: true }, stage: 'ejecting' },
      { at: 16000, slot: { loaded: true }, stage: end },
    ]);
  });

  it('adopts an orphan eject as acknowledged', () => {
    expect(adoptOrphan(slot({ needEject: true }), 5)).toMatchObject({ mode: 'unload', stage: 'ejecting', ejectAcked: true, dialogOpen: false, adopted: true });
    expect(adoptOrphan(slot({ loaded: true }), 5)).toBeNull();
  });
});
