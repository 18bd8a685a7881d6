// The printer status record: built from a full object query and merged with
// the partial updates the socket pushes (only present objects and fields change).
import { isObj, num, numOrNull, text, type Obj } from './fields';
import {
  chamberRoles,
  fanOf,
  filamentSensorName,
  filamentSensorOf,
  genericHeaterOf,
  heaterReadingOf,
  isFan,
  isFilamentSensor,
  isGenericHeater,
  isLed,
  isOutputPin,
  isTemperatureSensor,
  klippyStateOf,
  ledOf,
  outputPinOf,
  temperatureSensorOf,
  type Fan,
  type FilamentSensor,
  type GenericHeater,
  type HeaterReading,
  type KlippyStateName,
  type Led,
  type OutputPin,
  type TemperatureSensor,
} from './klipperObjects';


type ChamberReading = Pick<HeaterReading, 'temperature' | 'target' | 'power'>;

export interface PrinterStatus {
  klipperState: KlippyStateName;
  klipperMessage: string;
  printStats: {
    state: string;
    filename: string;
    totalDuration: number;
    printDuration: number;
    filamentUsed: number;
    message: string;
    info: { totalLayer: number | null; currentLayer: number | null };
  };
  virtualSdCard: { filePath: string | null; progress: number; isActive: boolean; filePosition: number; fileSize: number };
  temperatures: {
    extruder: HeaterReading | null;
    extruder1: HeaterReading | null;
    heaterBed: HeaterReading | null;
    heaterChamber: ChamberReading | null;
    dryingChamber1: ChamberReading | null;
    dryingChamber2: ChamberReading | null;
    genericHeaters: GenericHeater[];
    bedGlass: HeaterReading | null;
  };
  toolhead: {
    position: { x: number; y: number; z: number; e: number };
    homed: { x: boolean; y: boolean; z: boolean };
    maxVelocity: number;
    maxAccel: number;
    printTime: number;
    estimatedPrintTime: number;
    activeExtruder: string;
  };
  gcodeMove: { speed: number; speedFactor: number; extrudeFactor: number; homingOrigin: { x: number; y: number; z: number } } | null;
  filamentSensors: FilamentSensor[];
  fans: Fan[];
  outputPins: OutputPin[];
  leds: Led[];
  sensors: TemperatureSensor[];
  saveVariables: Obj;
  progress: number;
  elapsedSeconds: number;
  eta: number | null;
  isConnected: boolean;
}

/** Unix seconds of the expected end, or null before any progress. */
export function etaOf(progress: number, printDuration: number, nowSeconds = Date.now() / 1000): number | null {
  if (!(progress > 0)) return null;
  return Math.max(0, Math.round(nowSeconds + printDuration * (1 / progress - 1)));
}

const chamberReading = (heater: GenericHeater | null): ChamberReading | null =>
  heater ? { temperature: heater.temperature, target: heater.target, power: heater.power } : null;

function withChambers(temperatures: PrinterStatus['temperatures'], heaters: GenericHeater[]): PrinterStatus['temperatures'] {
  const roles = chamberRoles(heaters);
  return {
    ...temperatures,
    genericHeaters: heaters,
    heaterChamber: chamberReading(roles.heaterChamber),
    dryingChamber1: chamberReading(roles.dryingChamber1),
    dryingChamber2: chamberReading(roles.dryingChamber2),
  };
}

function homedOf(axes: unknown) {
  const value = text(axes);
  return { x: value.includes('x'), y: value.includes('y'), z: value.includes('z') };
}

function positionOf(list: unknown, old = { x: 0, y: 0, z: 0, e: 0 }) {
  const values = Array.isArray(list) ? list : [];
  return { x: num(values[0], old.x), y: num(values[1], old.y), z: num(values[2], old.z), e: num(values[3], old.e) };
}

function originOf(list: unknown, old = { x: 0, y: 0, z: 0 }) {
  if (!Array.isArray(list)) return old;
  return { x: num(list[0], 0), y: num(list[1], 0), z: num(list[2], 0) };
}

function entriesOf<T>(status: Obj, test: (name: string) => boolean, build: (name: string, object: Obj) => T | null): T[] {
  const list: T[] = [];
  for (const [name, object] of Object.entries(status)) {
    if (!test(name) || !isObj(object)) continue;
    const record = build(name, object);
    if (record) list.push(record);
  }
  return list;
}

function filamentSensorsOf(status: Obj): FilamentSensor[] {
  const byName = new Map<string, FilamentSensor>();
  for (const sensor of entriesOf(status, isFilamentSensor, filamentSensorOf)) if (!byName.has(sensor.name)) byName.set(sensor.name, sensor);
  return [...byName.values()];
}

export function parsePrinterStatus(source: unknown, nowSeconds = Date.now() / 1000): PrinterStatus {
  const status = isObj(source) ? source : {};
  const object = (name: string): Obj => (isObj(status[name]) ? (status[name] as Obj) : {});
  const klippy = klippyStateOf(status.webhooks) ?? { state: 'ready' as const, message: '' };
  const stats = object('print_stats');
  const info = isObj(stats.info) ? stats.info : {};
  const card = object('virtual_sdcard');
  const toolhead = object('toolhead');
  const move = status.gcode_move;
  const heaters = entriesOf(status, isGenericHeater, genericHeaterOf);
  const printStats = {
    state: text(stats.state, 'standby'),
    filename: text(stats.filename),
    totalDuration: num(stats.total_duration, 0),
    printDuration: num(stats.print_duration, 0),
    filamentUsed: num(stats.filament_used, 0),
    message: text(stats.message),
    info: { totalLayer: numOrNull(info.total_layer), currentLayer: numOrNull(info.current_layer) },
  };
  const virtualSdCard = {
    filePath: typeof card.file_path === 'string' ? card.file_path : null,
    progress: num(card.progress, 0),
    isActive: card.is_active === true,
    filePosition: num(card.file_position, 0),
    fileSize: num(card.file_size, 0),
  };
  const variables = object('save_variables').variables;
  return {
    klipperState: klippy.state,
    klipperMessage: klippy.message,
    printStats,
    virtualSdCard,
    temperatures: withChambers(
      {
        extruder: heaterReadingOf(status.extruder),
        extruder1: heaterReadingOf(status.extruder1),
        heaterBed: heaterReadingOf(status.heater_bed),
        heaterChamber: null,
        dryingChamber1: null,
        dryingChamber2: null,
        genericHeaters: [],
        bedGlass: heaterReadingOf(status['temperature_sensor bed_glass']),
      },
      heaters,
    ),
    toolhead: {
      position: positionOf(toolhead.position),
      homed: homedOf(toolhead.homed_axes),
      maxVelocity: num(toolhead.max_velocity, 0),
      maxAccel: num(toolhead.max_accel, 0),
      printTime: num(toolhead.print_time, 0),
      estimatedPrintTime: num(toolhead.estimated_print_time, 0),
      activeExtruder: text(toolhead.extruder, 'extruder'),
    },
    gcodeMove: isObj(move)
      ? { speed: num(move.speed, 0), speedFactor: num(move.speed_factor, 1), extrudeFactor: num(move.extrude_factor, 1), homingOrigin: originOf(move.homing_origin) }
      : null,
    filamentSensors: filamentSensorsOf(status),
    fans: entriesOf(status, isFan, fanOf),
    outputPins: entriesOf(status, isOutputPin, outputPinOf),
    leds: entriesOf(status, isLed, ledOf),
    sensors: entriesOf(status, isTemperatureSensor, temperatureSensorOf),
    saveVariables: isObj(variables) ? { ...variables } : {},
    progress: virtualSdCard.progress,
    elapsedSeconds: printStats.printDuration,
    eta: etaOf(virtualSdCard.progress, printStats.printDuration, nowSeconds),
    isConnected: true,
  };
}

function mergeReading(old: HeaterReading | null, update: Obj): HeaterReading {
  const reading: HeaterReading = {
    temperature: num(update.temperature, old?.temperature ?? 0),
    target: num(update.target, old?.target ?? 0),
    power: num(update.power, old?.power ?? 0),
  };
  const canExtrude = typeof update.can_extrude === 'boolean' ? update.can_extrude : old?.canExtrude;
  if (canExtrude !== undefined) reading.canExtrude = canExtrude;
  return reading;
}

/** Replaces the entry with the same name, or appends. */
function upsert<T extends { name: string }>(list: T[], record: T): T[] {
  const index = list.findIndex((item) => item.name === record.name);
  return index < 0 ? [...list, record] : list.map((item, at) => (at === index ? record : item));
}

const PRINT_STATS_FIELDS = [
  ['state', 'state'],
  ['filename', 'filename'],
  ['total_duration', 'totalDuration'],
  ['print_duration', 'printDuration'],
  ['filament_used', 'filamentUsed'],
  ['message', 'message'],
] as const;
const SD_FIELDS = [
  ['file_path', 'filePath'],
  ['progress', 'progress'],
  ['is_active', 'isActive'],
  ['file_position', 'filePosition'],
  ['file_size', 'fileSize'],
] as const;
const HEATER_OBJECTS = [
  ['extruder', 'extruder'],
  ['extruder1', 'extruder1'],
  ['heater_bed', 'heaterBed'],
  ['temperature_sensor bed_glass', 'bedGlass'],
] as const;

export function mergeStatusUpdate(status: PrinterStatus, source: unknown, nowSeconds = Date.now() / 1000): PrinterStatus {
  if (!isObj(source)) return status;
  const update = source;
  const next: PrinterStatus = { ...status };
  const webhooks = klippyStateOf(update.webhooks);
  if (webhooks) {
    next.klipperState = webhooks.state;
    next.klipperMessage = webhooks.message;
  }
  if (isObj(update.print_stats)) {
    const stats = update.print_stats;
    const printStats = { ...status.printStats } as Record<string, unknown>;
    for (const [field, key] of PRINT_STATS_FIELDS) if (field in stats) printStats[key] = stats[field];
    const info = isObj(stats.info) ? stats.info : {};
    printStats.info = {
      totalLayer: numOrNull(info.total_layer) ?? status.printStats.info.totalLayer,
      currentLayer: numOrNull(info.current_layer) ?? status.printStats.info.currentLayer,
    };
    next.printStats = printStats as PrinterStatus['printStats'];
    next.elapsedSeconds = next.printStats.printDuration;
  }
  if (isObj(update.virtual_sdcard)) {
    const card = { ...status.virtualSdCard } as Record<string, unknown>;
    for (const [field, key] of SD_FIELDS) if (field in update.virtual_sdcard) card[key] = update.virtual_sdcard[field];
    next.virtualSdCard = card as PrinterStatus['virtualSdCard'];
    next.progress = next.virtualSdCard.progress;
  }
  let temperatures = status.temperatures;
  for (const [objectName, key] of HEATER_OBJECTS) {
    const object = update[objectName];
    if (isObj(object)) temperatures = { ...temperatures, [key]: mergeReading(temperatures[key], object) };
  }
  let heaters = temperatures.genericHeaters;
  for (const [name, object] of Object.entries(update)) {
    if (!isGenericHeater(name) || !isObj(object)) continue;
    const old = heaters.find((heater) => heater.name === name) ?? null;
    heaters = upsert(heaters, { ...genericHeaterOf(name, {}), ...mergeReading(old, object) });
  }
  if (heaters !== temperatures.genericHeaters) temperatures = withChambers(temperatures, heaters);
  next.temperatures = temperatures;
  if (isObj(update.gcode_move)) {
    const move = update.gcode_move;
    const old = status.gcodeMove;
    next.gcodeMove = {
      speed: num(move.speed, old?.speed ?? 0),
      speedFactor: num(move.speed_factor, old?.speedFactor ?? 1),
      extrudeFactor: num(move.extrude_factor, old?.extrudeFactor ?? 1),
      homingOrigin: originOf(move.homing_origin, old?.homingOrigin),
    };
  }
  for (const [name, value] of Object.entries(update)) {
    if (!isObj(value)) continue;
    if (isFan(name)) {
      const old = status.fans.find((fan) => fan.name === name);
      const fan = fanOf(name, value);
      next.fans = upsert(next.fans, { ...fan, speed: numOrNull(value.speed) ?? old?.speed ?? 0, rpm: numOrNull(value.rpm) ?? old?.rpm ?? null });
    } else if (isTemperatureSensor(name)) {
      const old = status.sensors.find((sensor) => sensor.name === name);
      const sensor = temperatureSensorOf(name, value);
      const keep = <K extends keyof TemperatureSensor>(key: K, field: string) => (field in value ? sensor[key] : (old?.[key] ?? sensor[key]));
      next.sensors = upsert(next.sensors, {
        ...sensor,
        temperature: keep('temperature', 'temperature'),
        target: keep('target', 'target'),
        speed: keep('speed', 'speed'),
        measuredMinTemp: keep('measuredMinTemp', 'measured_min_temp'),
        measuredMaxTemp: keep('measuredMaxTemp', 'measured_max_temp'),
      });
    } else if (isOutputPin(name)) {
      const old = status.outputPins.find((pin) => pin.name === name);
      next.outputPins = upsert(next.outputPins, { ...outputPinOf(name, value), value: numOrNull(value.value) ?? old?.value ?? 0, pwm: old?.pwm ?? false });
    } else if (isLed(name)) {
      const led = ledOf(name, value);
      if (led) next.leds = upsert(next.leds, led);
    } else if (isFilamentSensor(name)) {
      const sensorName = filamentSensorName(name);
      const old = next.filamentSensors.find((sensor) => sensor.name === sensorName);
      const detected = typeof value.filament_detected === 'boolean' ? value.filament_detected : value.filament_present;
      if (old) {
        next.filamentSensors = upsert(next.filamentSensors, {
          name: sensorName,
          enabled: typeof value.enabled === 'boolean' ? value.enabled : old.enabled,
          filamentDetected: typeof detected === 'boolean' ? detected : old.filamentDetected,
        });
      } else if (typeof detected === 'boolean') next.filamentSensors = [...next.filamentSensors, filamentSensorOf(name, value)];
    }
  }
  if (isObj(update.toolhead)) {
    const head = update.toolhead;
    next.toolhead = {
      ...status.toolhead,
      position: positionOf(head.position, status.toolhead.position),
      activeExtruder: typeof head.extruder === 'string' ? head.extruder : status.toolhead.activeExtruder,
      homed: 'homed_axes' in head ? homedOf(head.homed_axes) : status.toolhead.homed,
      maxVelocity: num(head.max_velocity, status.toolhead.maxVelocity),
      maxAccel: num(head.max_accel, status.toolhead.maxAccel),
      printTime: num(head.print_time, status.toolhead.printTime),
      estimatedPrintTime: num(head.estimated_print_time, status.toolhead.estimatedPrintTime),
    };
  }
  const saved = isObj(update.save_variables) ? update.save_variables.variables : undefined;
  if (isObj(saved)) next.saveVariables = { ...status.saveVariables, ...saved };
  next.eta = etaOf(next.progress, next.elapsedSeconds, nowSeconds);
  return next;
}
