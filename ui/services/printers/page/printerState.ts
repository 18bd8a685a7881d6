// The printer state every panel reads: print and Klipper flags and the control permission.
import { HEATERS, PRINT_STATES } from '../../../styles/palette';
import { INITIAL_KLIPPY_STATE, isKlippyFault } from '../moonraker/klipperObjects';
import type { KlippyState } from '../status';
import { polledLiveState, type LiveState } from '../liveStatus';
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
    /** The state every view names for this printer (the fleet list, the workshop, the page header). */
    liveState: polledLiveState({ isConnected, failed: error !== null, printState: status?.printStats.state, klippyState: klipperState }),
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

export const PRINT_STATE_COLORS: Record<string, string> = PRINT_STATES;

export const LIVE_STATE_COLORS: Record<LiveState, string> = {
  printing: PRINT_STATES.printing!,
  paused: PRINT_STATES.paused!,
  idle: PRINT_STATES.standby!,
  error: PRINT_STATES.error!,
  online: PRINT_STATES.standby!,
  offline: PRINT_STATES.error!,
  checking: PRINT_STATES.standby!,
  novpn: PRINT_STATES.standby!,
};

export const HEATER_COLORS = HEATERS;

export type LayoutBreakpoint = 'compact' | 'medium' | 'wide';

export const breakpointOf = (width: number): LayoutBreakpoint => (width < 700 ? 'compact' : width < 1000 ? 'medium' : 'wide');
