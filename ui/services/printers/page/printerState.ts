// The printer state every panel reads: print and Klipper flags and the control permission.
import { INITIAL_KLIPPY_STATE, isKlippyFault } from '../moonraker/klipperObjects';
import type { KlippyState } from '../status';
import type { PrinterStatus } from '../moonraker/printerStatus';

export interface PrinterStateSource {
  status: PrinterStatus | null;
  klippy: KlippyState;
  isConnected: boolean;
  wsConnected: boolean;
  error: string | null;
}

export function printerStateOf({ status, klippy, isConnected, wsConnected, error }: PrinterStateSource) {
  const printState = status?.printStats.state || 'standby';
  const klipperState = klippy.state;
  return {
    status,
    printState,
    klipperState,
    isKlipperStateKnown: klippy !== INITIAL_KLIPPY_STATE,
    klipperMessage: klippy.message,
    isConnected,
    wsConnected,
    error,
    isIdle: printState === 'standby',
    isPrinting: printState === 'printing',
    isPaused: printState === 'paused',
    isComplete: printState === 'complete',
    isCancelled: printState === 'cancelled',
    isError: printState === 'error',
    isReady: klipperState === 'ready',
    isStarting: klipperState === 'startup',
    isShutdown: klipperState === 'shutdown',
    isKlipperDisconnected: klipperState === 'disconnected',
    needsRestart: isKlippyFault(klipperState),
    canControl: klipperState === 'ready' && isConnected,
  };
}

export type PrinterState = ReturnType<typeof printerStateOf>;

export const PRINT_STATE_COLORS: Record<string, string> = {
  standby: '#a1a1aa',
  printing: '#4ade80',
  paused: '#facc15',
  complete: '#60a5fa',
  cancelled: '#f87171',
  error: '#ef4444',
};

export const HEATER_COLORS = {
  extruder: '#f97316',
  extruder1: '#facc15',
  bed: '#60a5fa',
  chamber: '#a78bfa',
  dryingChamber1: '#ef4444',
  dryingChamber2: '#9f1239',
} as const;

export type LayoutBreakpoint = 'compact' | 'medium' | 'wide';

export const breakpointOf = (width: number): LayoutBreakpoint => (width < 700 ? 'compact' : width < 1000 ? 'medium' : 'wide');
