// Load and unload runs of one Reelmark slot: small state machines stepped
// with the slot's state, each step giving the new run and its commands.
import { updateFeed, type Feed, type SlotState } from './slotState';

export type LoadStage = 'insert' | 'preloading' | 'heating' | 'toHead' | 'purging' | 'done' | 'error';
export type UnloadStage = 'heating' | 'ejecting' | 'done' | 'error';
export type RunCommand = 'place' | 'choose' | 'purge' | 'eject' | 'stopFeed' | 'heaterOff';

interface RunBase {
  stageEnteredAt: number;
  dialogOpen: boolean;
  material: string | null;
  loadTemp: number;
  keepHot: boolean;
  feedStartedAt: number | null;
  feed: Feed | null;
  chooseSent: boolean;
  ejectAcked: boolean;
  timedOut: boolean;
  errorMsg: string | null;
  interruptedAt: number | null;
  adopted: boolean;
  /** Sent before the choose macro, or null. */
  spoolIdentityGcode: string | null;
}

export type LoadRun = RunBase & { mode: 'load'; stage: LoadStage };
export type UnloadRun = RunBase & { mode: 'unload'; stage: UnloadStage; /** The inventory spool to return to stock once unloaded. */ returnCode?: string | null };
export type Run = LoadRun | UnloadRun;

export interface StepContext {
  now: number;
  heaterAtTarget: boolean;
  isPrinting: boolean;
}

export interface StepResult {
  /** Null when the run ends. */
  run: Run | null;
  commands: RunCommand[];
}

export const FEED_TIMEOUT_MS = 5 * 60 * 1000;
export const GLITCH_GRACE_MS = 6000;

const base = (now: number, loadTemp: number): RunBase => ({
  stageEnteredAt: now,
  dialogOpen: true,
  material: null,
  loadTemp,
  keepHot: false,
  feedStartedAt: null,
  feed: null,
  chooseSent: false,
  ejectAcked: false,
  timedOut: false,
  errorMsg: null,
  interruptedAt: null,
  adopted: false,
  spoolIdentityGcode: null,
});

export function newLoadRun(args: { now: number; material: string | null; loadTemp: number; spoolIdentityGcode?: string | null }): LoadRun {
  return { ...base(args.now, args.loadTemp), mode: 'load', stage: 'insert', material: args.material, spoolIdentityGcode: args.spoolIdentityGcode ?? null };
}

export function newUnloadRun(args: { now: number; loadTemp: number; returnCode?: string | null }): UnloadRun {
  return { ...base(args.now, args.loadTemp), mode: 'unload', stage: 'heating', returnCode: args.returnCode ?? null };
}

type Rule<S> = { stage: S; action?: RunCommand } | 'error';

export function loadRule(stage: LoadStage, slot: SlotState, atTarget: boolean): Rule<LoadStage> {
  switch (stage) {
    case 'insert':
      if (slot.loaded || slot.preloaded) return { stage: 'heating' };
      return slot.inputDetected === true ? { stage: 'preloading', action: 'place' } : { stage };
    case 'preloading':
      return { stage: slot.preloaded ? 'heating' : stage };
    case 'heating':
      if (!atTarget) return { stage };
      return slot.loaded ? { stage: 'purging', action: 'purge' } : { stage: 'toHead', action: 'choose' };
    case 'toHead':
      if (slot.loaded) return { stage: 'purging', action: 'purge' };
      return slot.remainingMm === 0 && !slot.needChoose ? 'error' : { stage };
    default:
      return { stage };
  }
}

export function unloadRule(stage: UnloadStage, slot: SlotState, atTarget: boolean, ejectAcked: boolean): Rule<UnloadStage> {
  if (stage === 'heating' && atTarget) return { stage: 'ejecting', action: 'eject' };
  if (stage === 'ejecting' && ejectAcked && !slot.needEject && !slot.preloaded && !slot.loaded) return { stage: 'done' };
  return { stage };
}

const unchanged = (run: Run): StepResult => ({ run, commands: [] });
const ended: StepResult = { run: null, commands: [] };

/** A sensor or variable reading against the run: ignored for a grace period, then `onLasting`. */
function interruption(run: Run, now: number, onLasting: () => StepResult): StepResult {
  if (run.interruptedAt === null) return unchanged({ ...run, interruptedAt: now });
  return now - run.interruptedAt < GLITCH_GRACE_MS ? unchanged(run) : onLasting();
}

function stepLoad(original: LoadRun, slot: SlotState, { now, heaterAtTarget }: StepContext): StepResult {
  let run: LoadRun = original;
  const changed = (next: Partial<LoadRun>) => {
    run = { ...run, ...next };
  };
  if (slot.needChoose && run.feedStartedAt === null) changed({ feedStartedAt: now });
  const feed = updateFeed(run.feed, slot.needChoose, slot.remainingMm);
  if (feed !== run.feed && (feed?.seedMm !== run.feed?.seedMm || feed?.fedMm !== run.feed?.fedMm)) changed({ feed });

  if (!slot.loaded && !run.timedOut && run.feedStartedAt !== null && now - run.feedStartedAt > FEED_TIMEOUT_MS) {
    return { run: { ...run, stage: 'error', stageEnteredAt: now, timedOut: true }, commands: ['stopFeed'] };
  }
  if ((run.stage === 'purging' || slot.loaded) && !run.dialogOpen) {
    return { run: { ...run, stage: 'done', stageEnteredAt: now }, commands: run.keepHot ? [] : ['heaterOff'] };
  }
  if (run.stage === 'purging') return unchanged(run);

  const rule = loadRule(run.stage, slot, heaterAtTarget);
  if (rule === 'error') {
    return interruption(run, now, () => (run.adopted && !run.dialogOpen ? ended : unchanged({ ...run, stage: 'error', stageEnteredAt: now })));
  }
  if (run.interruptedAt !== null) changed({ interruptedAt: null });
  if (rule.stage === run.stage) return unchanged(run);
  changed({ stage: rule.stage, stageEnteredAt: now });
  if (rule.action === 'choose') changed({ chooseSent: true, feedStartedAt: run.feedStartedAt ?? now });
  return { run, commands: rule.action ? [rule.action] : [] };
}

/** The run with the printer's taking up of its eject noted: an ejecting unload that sees `needEject`. */
export function noteEjectTaken<R extends Run>(run: R, slot: SlotState): R {
  return run.mode === 'unload' && run.stage === 'ejecting' && slot.needEject && !run.ejectAcked ? { ...run, ejectAcked: true } : run;
}

function stepUnload(original: UnloadRun, slot: SlotState, { now, heaterAtTarget }: StepContext): StepResult {
  let run = noteEjectTaken(original, slot);
  if (run.stage === 'ejecting') {
    if (run.ejectAcked && !slot.needEject && (slot.preloaded || slot.loaded)) {
      return interruption(run, now, () => (run.dialogOpen ? unchanged({ ...run, stage: 'error', stageEnteredAt: now }) : ended));
    }
    if (run.interruptedAt !== null) run = { ...run, interruptedAt: null };
  }
  const rule = unloadRule(run.stage, slot, heaterAtTarget, run.ejectAcked);
  if (rule === 'error' || rule.stage === run.stage) return unchanged(run);
  const commands: RunCommand[] = rule.action ? [rule.action] : [];
  if (rule.stage === 'done') commands.push('heaterOff');
  return { run: { ...run, stage: rule.stage, stageEnteredAt: now }, commands };
}

/** One step of a run; the same run object comes back when nothing changed. */
export function stepRun(run: Run, slot: SlotState, context: StepContext): StepResult {
  if (context.isPrinting || run.stage === 'error') return unchanged(run);
  if (run.stage === 'done') return run.dialogOpen ? unchanged(run) : ended;
  return run.mode === 'load' ? stepLoad(run, slot, context) : stepUnload(run, slot, context);
}

/** A run for a slot the printer is already loading or unloading without one, else null. */
export function adoptOrphan(slot: SlotState, now: number): Run | null {
  if (slot.needEject) {
    return { ...newUnloadRun({ now, loadTemp: 0 }), stage: 'ejecting', ejectAcked: true, dialogOpen: false, adopted: true };
  }
  if (slot.needChoose) {
    return {
      ...newLoadRun({ now, material: slot.material, loadTemp: slot.storedTempC ?? 0 }),
      stage: 'toHead',
      chooseSent: true,
      feedStartedAt: now,
      dialogOpen: false,
      adopted: true,
    };
  }
  return null;
}
