// The Reelmark tab's own view of the printer, asked of the bridge every 2.5 s.
import { useEffect, useState } from 'react';
import { isObj, type Obj } from '../../../services/printers/moonraker/fields';
import type { FilamentSensor } from '../../../services/printers/moonraker/klipperObjects';
import { SENSOR_COUNT, type BridgeStatus, type ReelmarkBridge } from './bridge';

export const STATUS_POLL_MS = 2500;

export interface PolledPrinter {
  state: string;
  temps: BridgeStatus['temps'];
  fs: Record<string, boolean | null>;
  filamentSensors: FilamentSensor[];
  /** Sensors by lower-case name. */
  sensors: Record<string, FilamentSensor>;
  saveVariables: Obj;
  toolHead: string;
  filename: string | null;
  progress: number;
  printDuration: number;
}

const noSensors = () => Object.fromEntries(Array.from({ length: SENSOR_COUNT }, (_, i) => [`fs${i + 1}`, null]));

export const INITIAL_POLL: PolledPrinter = {
  state: 'idle',
  temps: { extruder1: 0, extruder2: 0, bed: 0 },
  fs: noSensors(),
  filamentSensors: [],
  sensors: {},
  saveVariables: {},
  toolHead: 'none',
  filename: null,
  progress: 0,
  printDuration: 0,
};

const finite = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

function sensorsOf(value: unknown): FilamentSensor[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) =>
    isObj(entry) && typeof entry.name === 'string' ? [{ name: entry.name, enabled: entry.enabled !== false, filamentDetected: entry.filamentDetected === true }] : [],
  );
}

/** The poll's view after one answer: each field only when the answer carries it. */
export function mergePoll(previous: PolledPrinter, answer: unknown): PolledPrinter {
  if (!isObj(answer) || answer.success !== true || !isObj(answer.status)) return previous;
  const status = answer.status;
  const next = { ...previous };
  if (typeof status.state === 'string') next.state = status.state;
  if (isObj(status.temps)) next.temps = { extruder1: finite(status.temps.extruder1, 0), extruder2: finite(status.temps.extruder2, 0), bed: finite(status.temps.bed, 0) };
  if (isObj(status.fs)) {
    next.fs = { ...previous.fs };
    for (const key of Object.keys(previous.fs)) if (key in status.fs) next.fs[key] = typeof status.fs[key] === 'boolean' ? status.fs[key] : null;
  }
  if (Array.isArray(status.filamentSensors)) {
    next.filamentSensors = sensorsOf(status.filamentSensors);
    next.sensors = Object.fromEntries(next.filamentSensors.map((sensor) => [sensor.name.toLowerCase(), sensor]));
  }
  if (isObj(status.saveVariables)) next.saveVariables = status.saveVariables;
  if (typeof status.toolHead === 'string') next.toolHead = status.toolHead;
  if ('filename' in status) next.filename = typeof status.filename === 'string' && status.filename ? status.filename : null;
  if ('progress' in status) next.progress = finite(status.progress, 0);
  if ('printDuration' in status) next.printDuration = finite(status.printDuration, 0);
  return next;
}

const IDLE_OR_PAUSED = new Set(['idle', 'paused', 'cancelled', 'complete', 'standby', 'ready', 'startup']);

export const isIdleOrPaused = (state: string, canControl: boolean) => canControl && IDLE_OR_PAUSED.has(state);

export function usePrinterStatusPoll(bridge: ReelmarkBridge): PolledPrinter {
  const [polled, setPolled] = useState(INITIAL_POLL);
  useEffect(() => {
    let live = true;
    const ask = () =>
      void bridge.invoke('get-printer-status').then((answer) => {
        if (live) setPolled((previous) => mergePoll(previous, answer));
      });
    ask();
    const timer = setInterval(ask, STATUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [bridge]);
  return polled;
}
