// Slot layouts of a filament system: the default one, one prescribed by a
// printer profile and one read from the machine's objects and macro texts.
import { logger } from '../../framework/logger';
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import { SPOOL_MACRO } from '../../services/printers/page/capabilities';

export interface Contract {
  feedLimitMm: number;
  purgeLengthMm: number;
  purgeFeedrateMmMin: number;
  purgeExtraStepsMm: number[];
}

export interface Slot {
  id: string;
  letter: string;
  /** The N of the spool macros and save variables. */
  macroNumber: number;
  inputSensor: string;
  postMotorSensor: string;
  headSensor: string;
  /** Indices into the topology's extruders; the first is the slot's tool. */
  extruders: number[];
}

export interface Topology {
  slots: Slot[];
  extruders: string[];
  hasBed: boolean;
  contract: Contract;
}

export interface SlotConfig {
  spoolNumber: number;
  inputSensor: string;
  postMotorSensor: string;
  headSensor: string;
  tool: number;
  heaterKey: string;
}

export const DEFAULT_CONTRACT: Contract = { feedLimitMm: 3000, purgeLengthMm: 100, purgeFeedrateMmMin: 300, purgeExtraStepsMm: [10, 25, 50] };

const defaultSlot = (id: string, letter: string, macroNumber: number, input: string, postMotor: string, head: string, extruder: number): Slot => ({
  id,
  letter,
  macroNumber,
  inputSensor: input,
  postMotorSensor: postMotor,
  headSensor: head,
  extruders: [extruder],
});

export const DEFAULT_TOPOLOGY: Topology = {
  slots: [
    defaultSlot('e1_a', 'A', 1, 'FS1', 'FS2', 'FS9', 0),
    defaultSlot('e1_b', 'B', 2, 'FS3', 'FS4', 'FS9', 0),
    defaultSlot('e2_a', 'C', 3, 'FS5', 'FS6', 'FS10', 1),
    defaultSlot('e2_b', 'D', 4, 'FS7', 'FS8', 'FS10', 1),
  ],
  extruders: ['extruder', 'extruder1'],
  hasBed: true,
  contract: DEFAULT_CONTRACT,
};

/** A, B, … Z, then A1, B1, … */
export function slotLetter(index: number): string {
  const round = Math.floor(index / 26);
  return String.fromCharCode(65 + (index % 26)) + (round ? String(round) : '');
}

export const heaterKeyOf = (topology: Topology, index: number): string => topology.extruders[index] ?? (index === 0 ? 'extruder' : `extruder${index}`);

export function slotConfigOf(topology: Topology, slot: Slot): SlotConfig {
  const tool = slot.extruders[0] ?? 0;
  return {
    spoolNumber: slot.macroNumber,
    inputSensor: slot.inputSensor,
    postMotorSensor: slot.postMotorSensor,
    headSensor: slot.headSensor,
    tool,
    heaterKey: heaterKeyOf(topology, tool),
  };
}

export const slotsForExtruder = (topology: Topology, index: number): Slot[] => topology.slots.filter((slot) => slot.extruders.includes(index));

export function topologySignature(topology: Topology): string {
  return topology.slots
    .map((slot) => {
      const names = slot.extruders.map((index) => topology.extruders[index] ?? `#${index}`).sort();
      return `${slot.macroNumber}:${names.join(',')}`;
    })
    .sort()
    .join('|');
}

export const compatibleTopologies = (a: Topology, b: Topology): boolean => a.extruders.length === b.extruders.length && topologySignature(a) === topologySignature(b);

export type TopologySource = 'profile' | 'machine' | 'default';

export function chooseTopology(profile: Topology | null, machine: Topology | null): { topology: Topology; source: TopologySource } {
  if (profile && (!machine || compatibleTopologies(profile, machine))) return { topology: profile, source: 'profile' };
  if (machine) return { topology: machine, source: 'machine' };
  return { topology: DEFAULT_TOPOLOGY, source: 'default' };
}

// --- profile ---------------------------------------------------------------

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);

function contractOf(value: unknown): Contract {
  const source = isObj(value) ? value : {};
  const steps = source.extrude_steps_mm;
  return {
    feedLimitMm: positive(source.feed_limit_mm) ? source.feed_limit_mm : DEFAULT_CONTRACT.feedLimitMm,
    purgeLengthMm: positive(source.purge_length_mm) ? source.purge_length_mm : DEFAULT_CONTRACT.purgeLengthMm,
    purgeFeedrateMmMin: positive(source.purge_feedrate_mm_min) ? source.purge_feedrate_mm_min : DEFAULT_CONTRACT.purgeFeedrateMmMin,
    purgeExtraStepsMm: Array.isArray(steps) && steps.length && steps.every(positive) ? [...steps] : DEFAULT_CONTRACT.purgeExtraStepsMm,
  };
}

function profileEntryTopology(entry: unknown): Topology | null {
  if (!isObj(entry)) return null;
  const { extruders, slots } = entry;
  if (!Array.isArray(extruders) || !extruders.length || !extruders.every(nonEmptyText)) return null;
  if (!Array.isArray(slots) || !slots.length) return null;
  const ids = new Set<string>();
  const numbers = new Set<number>();
  const parsed: Slot[] = [];
  for (const [index, slot] of slots.entries()) {
    if (!isObj(slot) || !nonEmptyText(slot.id) || ids.has(slot.id)) return null;
    const number = slot.macro_number;
    if (typeof number !== 'number' || !Number.isInteger(number) || number <= 0 || numbers.has(number)) return null;
    const indices = slot.extruders;
    const validIndex = (value: unknown) => typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < extruders.length;
    if (!Array.isArray(indices) || !indices.length || !indices.every(validIndex)) return null;
    ids.add(slot.id);
    numbers.add(number);
    parsed.push({
      id: slot.id,
      letter: textOr(slot.letter, slotLetter(index)),
      macroNumber: number,
      inputSensor: textOr(slot.input_sensor, ''),
      postMotorSensor: textOr(slot.post_motor_sensor, ''),
      headSensor: textOr(slot.head_sensor, ''),
      extruders: indices as number[],
    });
  }
  return { slots: parsed, extruders: [...extruders], hasBed: typeof entry.has_bed === 'boolean' ? entry.has_bed : true, contract: contractOf(entry.contract) };
}

/** The first usable topology of a profile's filament systems, else null (logged when there were some). */
export function profileTopology(filamentSystems: unknown[] | null, model: string): Topology | null {
  if (!filamentSystems) return null;
  for (const entry of filamentSystems) {
    const topology = profileEntryTopology(entry);
    if (topology) return topology;
  }
  logger.warn(`[reelmark] unusable filament topology in the "${model}" profile; asking the machine instead`);
  return null;
}

// --- machine ---------------------------------------------------------------

const EXTRUDER = /^extruder(\d*)$/;
const SENSOR = /^filament_switch_sensor\s+(.+)$/;
const ACTIVATE = /ACTIVATE_EXTRUDER\s+EXTRUDER\s*=\s*(\S+)/gi;
const REMAINING = /choose_spool_\d+_remaining\s+VALUE\s*=\s*(\d+(?:\.\d+)?)/gi;

export interface MachineInputs {
  objects: readonly string[];
  settings: Obj | null;
}

const trailingNumber = (name: string): number | null => {
  const match = /(\d+)$/.exec(name);
  return match ? Number(match[1]) : null;
};

function sectionText(settings: Obj | null, section: string): string {
  if (!settings) return '';
  const wanted = section.toLowerCase();
  const key = Object.keys(settings).find((name) => name.toLowerCase() === wanted);
  const value = key === undefined ? undefined : settings[key];
  return isObj(value) && typeof value.gcode === 'string' ? value.gcode : '';
}

/** The Reelmark layout the machine's object list and macro texts describe, or null. */
export function machineTopology({ objects, settings }: MachineInputs): Topology | null {
  const sections = new Map<number, string[]>();
  for (const name of objects) {
    const match = SPOOL_MACRO.exec(name);
    const number = match ? Number(match[2]) : 0;
    if (number > 0) sections.set(number, [...(sections.get(number) ?? []), name]);
  }
  if (!sections.size) return null;

  const numbered = objects.flatMap((name) => {
    const match = EXTRUDER.exec(name);
    return match ? [{ name, order: match[1] ? Number(match[1]) : 0 }] : [];
  });
  const extruders = numbered.length ? numbered.sort((a, b) => a.order - b.order).map((item) => item.name) : ['extruder'];

  let sensors = objects.flatMap((name) => {
    const match = SENSOR.exec(name);
    return match ? [match[1].trim()] : [];
  });
  if (sensors.length && sensors.every((name) => trailingNumber(name) !== null)) {
    sensors = [...sensors].sort((a, b) => trailingNumber(a)! - trailingNumber(b)!);
  }

  const spoolNumbers = [...sections.keys()].sort((a, b) => a - b);
  const slotCount = spoolNumbers.length;
  const extruderCount = extruders.length;
  const layout = sensors.length === 2 * slotCount + extruderCount ? 2 : sensors.length === slotCount + extruderCount ? 1 : 0;
  const headSensor = (extruder: number) => (layout ? sensors[layout * slotCount + extruder] : '');

  const texts: string[] = [];
  const slots: Slot[] = [];
  for (const [index, number] of spoolNumbers.entries()) {
    const text = sections
      .get(number)!
      .map((section) => sectionText(settings, section))
      .join('\n');
    texts.push(text);
    const named = new Set([...text.matchAll(ACTIVATE)].map((match) => match[1]));
    let extruder: number;
    if (named.size === 0) {
      if (extruderCount !== 1) return null;
      extruder = 0;
    } else {
      if (named.size > 1) return null;
      extruder = extruders.indexOf([...named][0]);
      if (extruder < 0) return null;
    }
    slots.push({
      id: `spool_${number}`,
      letter: slotLetter(index),
      macroNumber: number,
      inputSensor: layout === 2 ? sensors[2 * index] : layout === 1 ? sensors[index] : '',
      postMotorSensor: layout === 2 ? sensors[2 * index + 1] : '',
      headSensor: headSensor(extruder),
      extruders: [extruder],
    });
  }

  const limits = texts.flatMap((text) => [...text.matchAll(REMAINING)].map((match) => Number(match[1]))).filter((value) => value > 0);
  const contract = limits.length ? { ...DEFAULT_CONTRACT, feedLimitMm: Math.min(...limits) } : DEFAULT_CONTRACT;
  return { slots, extruders, hasBed: objects.includes('heater_bed'), contract };
}
