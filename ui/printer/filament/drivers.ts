// Filament system drivers: which system a printer carries, its live state and
// the G-code that loads or unloads a slot.
import { logger } from '../../framework/logger';
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import { chooseGcode, ejectGcode } from './runs/gcode';
import { DEFAULT_CONTRACT, machineTopology, slotConfigOf, slotLetter, type MachineInputs, type Slot, type Topology } from './topology';

export type SystemKind = 'reelmark' | 'qidi-box';

export interface FilamentSystem {
  kind: SystemKind;
  id: SystemKind;
  label: string;
  topology: Topology;
  /** QIDI: slot id → tool number; Reelmark: null. */
  toolNumbersBySlot: Record<string, number> | null;
}

export type Presence = 'present' | 'empty' | 'unknown';

export interface SlotLiveState {
  presence: Presence;
  material: string | null;
  color: string | null;
  vendor: string | null;
}

export interface SystemState {
  slots: Record<string, SlotLiveState>;
  changing: boolean | null;
  connected: boolean | null;
}

export interface DriverInputs extends MachineInputs {
  /** The last answer of the driver status poll (`result.status`), or null. */
  status: Obj | null;
  translate: (key: string) => string;
}

export interface FilamentDriver {
  kind: SystemKind;
  statusObjects: readonly string[];
  describe(inputs: DriverInputs): FilamentSystem | null;
  readState(status: Obj | null, system: FilamentSystem): SystemState | null;
  loadSlot(system: FilamentSystem, slotId: string): string;
  unload(system: FilamentSystem, slotId: string): string;
}

function slotOf(system: FilamentSystem, slotId: string): Slot {
  const slot = system.topology.slots.find((item) => item.id === slotId);
  if (!slot) throw new Error(`нет слота ${slotId}`);
  return slot;
}

function reelmarkMacro(system: FilamentSystem, slotId: string, macro: typeof chooseGcode): string {
  const config = slotConfigOf(system.topology, slotOf(system, slotId));
  return macro(config.spoolNumber, config.heaterKey);
}

export const reelmarkDriver: FilamentDriver = {
  kind: 'reelmark',
  statusObjects: [],
  describe(inputs) {
    const topology = machineTopology(inputs);
    return topology && { kind: 'reelmark', id: 'reelmark', label: 'Reelmark', topology, toolNumbersBySlot: null };
  },
  readState: () => null,
  loadSlot: (system, slotId) => reelmarkMacro(system, slotId, chooseGcode),
  unload: (system, slotId) => reelmarkMacro(system, slotId, ejectGcode),
};

const SLOTS_PER_BOX = 4;
const MAX_BOXES = 4;
const objectAt = (source: unknown, key: string): Obj | null => (isObj(source) && isObj(source[key]) ? source[key] : null);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function qidiTool(system: FilamentSystem, slotId: string): number {
  slotOf(system, slotId);
  const tool = system.toolNumbersBySlot?.[slotId];
  if (tool === undefined) throw new Error(`нет карты value_t<n> для слота ${slotId} — команда не отправлена`);
  return tool;
}

export const qidiBoxDriver: FilamentDriver = {
  kind: 'qidi-box',
  statusObjects: ['multi_color_controller', 'box_extras', 'save_variables'],
  describe({ objects, status, translate }) {
    const controller = objectAt(status, 'multi_color_controller');
    if (!objects.includes('multi_color_controller') || !controller) return null;
    const count = objectAt(controller, 'hardware')?.box_count;
    const boxes = typeof count === 'number' && Number.isFinite(count) && count > 0 ? Math.min(Math.floor(count), MAX_BOXES) : 1;
    const slots = Array.from({ length: boxes * SLOTS_PER_BOX }, (_, index): Slot => ({
      id: `slot${index}`,
      letter: slotLetter(index),
      macroNumber: index,
      inputSensor: '',
      postMotorSensor: '',
      headSensor: '',
      extruders: [0],
    }));
    const toolNumbersBySlot: Record<string, number> = {};
    const variables = objectAt(objectAt(status, 'save_variables'), 'variables') ?? {};
    for (const [key, value] of Object.entries(variables)) {
      const match = /^value_t(\d+)$/.exec(key);
      if (match && typeof value === 'string') toolNumbersBySlot[value] = Number(match[1]);
    }
    const topology: Topology = { slots, extruders: ['extruder'], hasBed: objects.includes('heater_bed'), contract: DEFAULT_CONTRACT };
    return { kind: 'qidi-box', id: 'qidi-box', label: translate('pp.qidiBox'), topology, toolNumbersBySlot };
  },
  readState(status, system) {
    const controller = objectAt(status, 'multi_color_controller');
    const slotsSource = objectAt(controller, 'slots');
    const states = objectAt(slotsSource, 'states');
    const materials = objectAt(slotsSource, 'materials');
    const slots: Record<string, SlotLiveState> = {};
    for (const { id } of system.topology.slots) {
      const presence = states?.[id];
      const entry = objectAt(materials, id);
      slots[id] = {
        presence: presence === 1 ? 'present' : presence === 0 ? 'empty' : 'unknown',
        material: textOrNull(objectAt(entry, 'filament')?.filament),
        color: textOrNull(entry?.color),
        vendor: textOrNull(entry?.vendor),
      };
    }
    const toolChange = objectAt(status, 'box_extras')?.is_tool_change;
    const hardwareConnected = objectAt(controller, 'hardware')?.connected;
    const enabled = objectAt(objectAt(status, 'save_variables'), 'variables')?.enable_box;
    return {
      slots,
      changing: typeof toolChange === 'number' ? toolChange !== 0 : null,
      connected: typeof hardwareConnected === 'boolean' && enabled !== undefined ? hardwareConnected && enabled === 1 : null,
    };
  },
  loadSlot: (system, slotId) => `T${qidiTool(system, slotId)}`,
  unload: (system, slotId) => `UNLOAD_T${qidiTool(system, slotId)}`,
};

export const FILAMENT_DRIVERS: readonly FilamentDriver[] = [reelmarkDriver, qidiBoxDriver];

/** Every status object a driver polls, in driver order. */
export const DRIVER_STATUS_OBJECTS: readonly string[] = [...new Set(FILAMENT_DRIVERS.flatMap((driver) => driver.statusObjects))];

export const driverOf = (system: FilamentSystem): FilamentDriver => FILAMENT_DRIVERS.find((driver) => driver.kind === system.kind)!;

/** The first driver's description of the printer; a driver that throws is logged and skipped. */
export function describeSystem(inputs: DriverInputs): FilamentSystem | null {
  for (const driver of FILAMENT_DRIVERS) {
    try {
      const system = driver.describe(inputs);
      if (system) return system;
    } catch (error) {
      logger.warn(`[filament-systems] драйвер ${driver.kind} упал на describe`, error);
    }
  }
  return null;
}

export function readSystemState(status: Obj | null, system: FilamentSystem): SystemState | null {
  const driver = driverOf(system);
  try {
    return driver.readState(status, system);
  } catch (error) {
    logger.warn(`[filament-systems] драйвер ${driver.kind} упал на readState`, error);
    return null;
  }
}
