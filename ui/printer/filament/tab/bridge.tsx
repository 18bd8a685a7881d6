// The Reelmark tab's one way to the printer: named commands answered with
// `{success, ...}`, offered to the tab's parts through a provider.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { isObj } from '../../../services/printers/moonraker/fields';
import type { MoonrakerClient, Result } from '../../../services/printers/moonraker/client';
import type { PrinterStatus } from '../../../services/printers/moonraker/printerStatus';
import { keepLast, storeLines } from '../../hooks/useGcode';
import { visibleMacrosOf } from '../../hooks/useMacros';

export interface BridgeAnswer {
  success: boolean;
  error?: string;
  [field: string]: unknown;
}

export interface ReelmarkBridge {
  invoke(command: string, ...args: unknown[]): Promise<BridgeAnswer>;
}

export interface BridgeStatus {
  state: string;
  toolHead: 'extruder1' | 'extruder2';
  fs: Record<string, boolean | null>;
  temps: { extruder1: number; extruder2: number; bed: number };
  filename: string;
  progress: number;
  printDuration: number;
  filamentSensors: PrinterStatus['filamentSensors'];
  saveVariables: PrinterStatus['saveVariables'];
}

export const SENSOR_COUNT = 10;

/** The status the tab's poll reads, from the client's printer status. */
export function bridgeStatusOf(status: PrinterStatus): BridgeStatus {
  const fs: Record<string, boolean | null> = {};
  for (let n = 1; n <= SENSOR_COUNT; n++) fs[`fs${n}`] = status.filamentSensors.find((sensor) => sensor.name === `FS${n}`)?.filamentDetected ?? null;
  const { extruder, extruder1, heaterBed } = status.temperatures;
  return {
    state: status.printStats.state,
    toolHead: status.toolhead.activeExtruder === 'extruder1' ? 'extruder2' : 'extruder1',
    fs,
    temps: { extruder1: extruder?.temperature ?? 0, extruder2: extruder1?.temperature ?? 0, bed: heaterBed?.temperature ?? 0 },
    filename: status.printStats.filename,
    progress: status.progress,
    printDuration: status.printStats.printDuration,
    filamentSensors: status.filamentSensors,
    saveVariables: status.saveVariables,
  };
}

const outcome = (result: Result<unknown>): BridgeAnswer => (result.success ? { success: true } : { success: false, error: result.error });
const lengthAndSpeed = (args: unknown[]) => {
  const options = isObj(args[0]) ? args[0] : {};
  return [Number(options.length), Number(options.speed)] as const;
};

type Handler = (client: MoonrakerClient, args: unknown[]) => Promise<BridgeAnswer>;

const HANDLERS: Record<string, Handler> = {
  'get-printer-status': async (client) => {
    const result = await client.getPrinterStatus();
    return result.success ? { success: true, status: bridgeStatusOf(result.data) } : { success: false, error: result.error || 'status unavailable' };
  },
  'send-gcode': async (client, args) => outcome(await client.sendGcode(String(args[0] ?? ''))),
  'extrude-filament': async (client, args) => outcome(await client.extrude(...lengthAndSpeed(args))),
  'retract-filament': async (client, args) => outcome(await client.retract(...lengthAndSpeed(args))),
  'reset-extruder': async (client) => outcome(await client.resetExtruder()),
  'list-macros': async (client) => {
    const result = await client.listMacros();
    return { success: true, macros: result.success ? visibleMacrosOf(result.data).map((macro) => macro.name) : [] };
  },
  // The printer's console lines, from Moonraker's G-code store.
  'get-moonraker-logs': async (client, args) => {
    const limit = Math.max(0, Math.floor(Number(isObj(args[0]) ? args[0].limit : 0)) || 0);
    const answer = await client.get<unknown>(`/server/gcode_store?count=${limit}`, { maxRetries: 0 });
    return answer.success
      ? { success: true, lines: keepLast(storeLines(isObj(answer.data) ? answer.data.gcode_store : null), limit).map((line) => line.message) }
      : { success: false, error: answer.error, lines: [] };
  },
};

export function createReelmarkBridge(client: MoonrakerClient): ReelmarkBridge {
  return {
    async invoke(command, ...args) {
      const handler = HANDLERS[command];
      if (!handler) return { success: true };
      try {
        return await handler(client, args);
      } catch (error) {
        console.error(`[ReelmarkTab API] ${command}:`, error);
        return { success: false, error: error instanceof Error ? error.message : String(error) };
      }
    },
  };
}

const ReelmarkContext = createContext<ReelmarkBridge | null>(null);

export function ReelmarkProvider({ client, children }: { client: MoonrakerClient; children: ReactNode }) {
  const bridge = useMemo(() => createReelmarkBridge(client), [client]);
  return <ReelmarkContext.Provider value={bridge}>{children}</ReelmarkContext.Provider>;
}

export function useReelmarkApi(): ReelmarkBridge {
  const bridge = useContext(ReelmarkContext);
  if (!bridge) throw new Error('useReelmarkApi must be used within a ReelmarkProvider');
  return bridge;
}
