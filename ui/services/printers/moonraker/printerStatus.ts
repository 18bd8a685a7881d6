// The printer status record: built from a full object query and merged with
// the partial updates the socket pushes (only present objects and fields change).
// The status objects themselves are read by the printers' one reader (../status).
import { isObj, numOrNull, type Obj } from './fields';
import { klippyStateOf, readStatus, type GcodeMove, type Heater, type KlippyStateName, type Toolhead } from '../status';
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
  ledOf,
  outputPinOf,
  temperatureSensorOf,
  type Fan,
  type FilamentSensor,
  type GenericHeater,
  type HeaterReading,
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

const chamberReading = (heater: GenericHeater | null): ChamberReading | null => (heater ? { temperature: heater.temperature, target: heater.target, power: heater.power } : null);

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

function homedOf(axes = '') {
  return { x: axes.includes('x'), y: axes.includes('y'), z: axes.includes('z') };
}

function positionOf(values: Toolhead['position'] = [], old = { x: 0, y: 0, z: 0, e: 0 }) {
  return { x: values[0] ?? old.x, y: values[1] ?? old.y, z: values[2] ?? old.z, e: values[3] ?? old.e };
}

function originOf(values: GcodeMove['homingOrigin'], old = { x: 0, y: 0, z: 0 }) {
  if (!values) return old;
  return { x: values[0] ?? 0, y: values[1] ?? 0, z: values[2] ?? 0 };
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
  const read = readStatus(status);
  const klippy = klippyStateOf(status.webhooks) ?? { state: 'ready' as const, message: '' };
  const stats = read.printStats ?? {};
  const card = read.virtualSdcard ?? {};
  const toolhead = read.toolhead ?? {};
  const move = read.gcodeMove;
  const heaters = entriesOf(status, isGenericHeater, genericHeaterOf);
  const printStats = {
    state: stats.state ?? 'standby',
    filename: stats.filename ?? '',
    totalDuration: stats.totalDuration ?? 0,
    printDuration: stats.printDuration ?? 0,
    filamentUsed: stats.filamentUsed ?? 0,
    message: stats.message ?? '',
    info: { totalLayer: stats.totalLayer ?? null, currentLayer: stats.currentLayer ?? null },
  };
  const virtualSdCard = {
    filePath: card.filePath ?? null,
    progress: card.progress ?? 0,
    isActive: card.isActive === true,
    filePosition: card.filePosition ?? 0,
    fileSize: card.fileSize ?? 0,
  };
  const variables = isObj(status.save_variables) ? status.save_variables.variables : undefined;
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
      homed: homedOf(toolhead.homedAxes),
      maxVelocity: toolhead.maxVelocity ?? 0,
      maxAccel: toolhead.maxAccel ?? 0,
      printTime: toolhead.printTime ?? 0,
      estimatedPrintTime: toolhead.estimatedPrintTime ?? 0,
      activeExtruder: toolhead.extruder ?? 'extruder',
    },
    gcodeMove: move ? { speed: move.speed ?? 0, speedFactor: move.speedFactor ?? 1, extrudeFactor: move.extrudeFactor ?? 1, homingOrigin: originOf(move.homingOrigin) } : null,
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

function mergeReading(old: HeaterReading | null, update: Heater): HeaterReading {
  const reading: HeaterReading = {
    temperature: update.temperature ?? old?.temperature ?? 0,
    target: update.target ?? old?.target ?? 0,
    power: update.power ?? old?.power ?? 0,
  };
  const canExtrude = update.canExtrude ?? old?.canExtrude;
  if (canExtrude !== undefined) reading.canExtrude = canExtrude;
  return reading;
}

/** Replaces the entry with the same name, or appends. */
function upsert<T extends { name: string }>(list: T[], record: T): T[] {
  const index = list.findIndex((item) => item.name === record.name);
  return index < 0 ? [...list, record] : list.map((item, at) => (at === index ? record : item));
}

/** The fields an update carries, laid over the old ones. */
const overlay = <T extends object>(old: T, update: Partial<T>): T => ({ ...old, ...update });

const HEATER_OBJECTS = [
  ['extruder', 'extruder'],
  ['extruder1', 'extruder1'],
  ['heater_bed', 'heaterBed'],
  ['temperature_sensor bed_glass', 'bedGlass'],
] as const;

export function mergeStatusUpdate(status: PrinterStatus, source: unknown, nowSeconds = Date.now() / 1000): PrinterStatus {
  if (!isObj(source)) return status;
  const update = source;
  const read = readStatus(update);
  const next: PrinterStatus = { ...status };
  const webhooks = klippyStateOf(update.webhooks);
  if (webhooks) {
    next.klipperState = webhooks.state;
    next.klipperMessage = webhooks.message;
  }
  if (read.printStats) {
    const { currentLayer, totalLayer, ...fields } = read.printStats;
    next.printStats = {
      ...overlay(status.printStats, fields),
      info: { totalLayer: totalLayer ?? status.printStats.info.totalLayer, currentLayer: currentLayer ?? status.printStats.info.currentLayer },
    };
    next.elapsedSeconds = next.printStats.printDuration;
  }
  if (read.virtualSdcard) {
    next.virtualSdCard = overlay(status.virtualSdCard, read.virtualSdcard);
    next.progress = next.virtualSdCard.progress;
  }
  let temperatures = status.temperatures;
  for (const [objectName, key] of HEATER_OBJECTS) {
    const heater = read.heaters[objectName];
    if (heater) temperatures = { ...temperatures, [key]: mergeReading(temperatures[key], heater) };
  }
  let heaters = temperatures.genericHeaters;
  for (const [name, heater] of Object.entries(read.heaters)) {
    if (!isGenericHeater(name)) continue;
    const old = heaters.find((entry) => entry.name === name) ?? null;
    heaters = upsert(heaters, { ...genericHeaterOf(name, {}), ...mergeReading(old, heater) });
  }
  if (heaters !== temperatures.genericHeaters) temperatures = withChambers(temperatures, heaters);
  next.temperatures = temperatures;
  if (read.gcodeMove) {
    const move = read.gcodeMove;
    const old = status.gcodeMove;
    next.gcodeMove = {
      speed: move.speed ?? old?.speed ?? 0,
      speedFactor: move.speedFactor ?? old?.speedFactor ?? 1,
      extrudeFactor: move.extrudeFactor ?? old?.extrudeFactor ?? 1,
      homingOrigin: originOf(move.homingOrigin, old?.homingOrigin),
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
  if (read.toolhead) {
    const head = read.toolhead;
    const old = status.toolhead;
    next.toolhead = {
      ...old,
      position: positionOf(head.position, old.position),
      activeExtruder: head.extruder ?? old.activeExtruder,
      homed: head.homedAxes !== undefined ? homedOf(head.homedAxes) : old.homed,
      maxVelocity: head.maxVelocity ?? old.maxVelocity,
      maxAccel: head.maxAccel ?? old.maxAccel,
      printTime: head.printTime ?? old.printTime,
      estimatedPrintTime: head.estimatedPrintTime ?? old.estimatedPrintTime,
    };
  }
  const saved = isObj(update.save_variables) ? update.save_variables.variables : undefined;
  if (isObj(saved)) next.saveVariables = { ...status.saveVariables, ...saved };
  next.eta = etaOf(next.progress, next.elapsedSeconds, nowSeconds);
  return next;
}
