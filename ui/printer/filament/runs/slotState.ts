// A Reelmark slot as the printer reports it: sensors, save variables and the
// feed towards the head.
import type { Obj } from '../../../services/printers/moonraker/fields';
import type { SlotConfig } from '../topology';

export interface Feed {
  seedMm: number;
  fedMm: number;
}

export interface SensorReading {
  name: string;
  filamentDetected: boolean;
}

export interface SlotState {
  inputDetected: boolean | null;
  postMotorDetected: boolean | null;
  headDetected: boolean | null;
  preloaded: boolean;
  loaded: boolean;
  needPlace: boolean;
  needChoose: boolean;
  needEject: boolean;
  atHead: boolean;
  remainingMm: number | null;
  fedMm: number | null;
  progress: number;
  material: string | null;
  storedTempC: number | null;
}

/** Feeds longer than this count as this long when showing progress. */
export const FEED_PROGRESS_CAP_MM = 2750;
export const FEED_PROGRESS_MAX = 0.97;

function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

const flag = (variables: Obj, name: string) => variables[name] === 1;

function sensorDetected(sensors: readonly SensorReading[], name: string): boolean | null {
  if (!name) return null;
  const wanted = name.toLowerCase();
  return sensors.find((sensor) => sensor.name.toLowerCase() === wanted)?.filamentDetected ?? null;
}

function materialOf(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const cleaned = value.replace(/^["']+|["']+$/g, '').trim();
  return cleaned || null;
}

/** The feed after a status reading: seeded by the first remainder seen while choosing. */
export function updateFeed(feed: Feed | null, needChoose: boolean, remainingMm: number | null): Feed | null {
  if (!needChoose || remainingMm === null) return feed;
  const seedMm = Math.max(feed?.seedMm ?? remainingMm, remainingMm);
  return { seedMm, fedMm: seedMm - remainingMm };
}

export function feedProgress(feed: Feed | null, atHead: boolean): number {
  if (atHead) return 1;
  if (!feed) return 0;
  const divisor = Math.min(feed.seedMm, FEED_PROGRESS_CAP_MM);
  return divisor === 0 ? 0 : Math.min(feed.fedMm / divisor, FEED_PROGRESS_MAX);
}

export interface SlotStateSource {
  sensors: readonly SensorReading[];
  variables: Obj;
}

export function slotStateOf(config: SlotConfig, { sensors, variables }: SlotStateSource, runFeed: Feed | null): SlotState {
  const n = config.spoolNumber;
  const needChoose = flag(variables, `need_to_choose_spool_${n}`);
  const remainingMm = numberOf(variables[`choose_spool_${n}_remaining`]);
  const atHead = variables[`choose_spool_${n}_at_head`] === 1;
  const feed = updateFeed(runFeed, needChoose, remainingMm);
  return {
    inputDetected: sensorDetected(sensors, config.inputSensor),
    postMotorDetected: sensorDetected(sensors, config.postMotorSensor),
    headDetected: sensorDetected(sensors, config.headSensor),
    preloaded: flag(variables, `preloaded_${n}`),
    loaded: flag(variables, `loaded_${n}`),
    needPlace: flag(variables, `need_to_place_spool_${n}`),
    needChoose,
    needEject: flag(variables, `need_to_eject_spool_${n}`),
    atHead,
    remainingMm,
    fedMm: feed?.fedMm ?? null,
    progress: feedProgress(feed, atHead),
    material: materialOf(variables[`spool_${n}_material`]),
    storedTempC: numberOf(variables[`spool_${n}_temp`]) ?? numberOf(variables[`spool_${n}_hotend_c`]),
  };
}

export type DisplayKind = 'error' | 'unloading' | 'loading' | 'check' | 'loaded' | 'fed' | 'ready' | 'empty' | 'unknown';
export type DisplayTone = 'error' | 'warn' | 'busy' | 'ok' | 'active' | 'empty' | 'disabled';

export interface SlotDisplay {
  kind: DisplayKind;
  tone: DisplayTone;
  fill: number;
  /** Shown for the loaded and check-with-material kinds. */
  material: string | null;
}

export function slotDisplayOf(state: SlotState, run: { stage: string; timedOut: boolean } | null): SlotDisplay {
  const show = (kind: DisplayKind, tone: DisplayTone, fill = 0, material: string | null = null): SlotDisplay => ({ kind, tone, fill, material });
  const { inputDetected: input, postMotorDetected: postMotor, headDetected: head } = state;
  if (run && (run.timedOut || run.stage === 'error')) return show('error', 'error');
  if (state.needEject) return show('unloading', 'warn', 1);
  if (state.needChoose) return show('loading', 'busy', Math.min(Math.max(state.progress, 0.05), 0.95));
  if (state.loaded && input === false && postMotor === false) return show('check', 'warn', 0, state.material);
  if (state.loaded && head !== false) return show('loaded', 'ok', 1, state.material);
  if ((state.loaded && head === false) || (postMotor === true && input === false)) return show('check', 'warn');
  if (input === true && postMotor === true) return show('fed', 'active');
  if (input === true) return show('ready', 'empty');
  if (input === false && postMotor === false) return show('empty', 'empty');
  return show('unknown', 'disabled');
}

export interface HeaterReadingLike {
  temperature: number;
  target: number;
}

export const NOZZLE_AT_TARGET_TOLERANCE_C = 2;

/** The slot's nozzle: "extruder" reads the first extruder, any other key the second. */
export function nozzleOf<T extends HeaterReadingLike>(heaterKey: string, first: T | null, second: T | null): { reading: T | null; atTarget: boolean } {
  const reading = heaterKey === 'extruder' ? first : second;
  const atTarget = !!reading && reading.target > 0 && Math.abs(reading.temperature - reading.target) <= NOZZLE_AT_TARGET_TOLERANCE_C;
  return { reading, atTarget };
}
