// The printer state every panel reads, with the control permission that
// enables its controls.
import { createContext, useContext } from 'react';
import { INITIAL_KLIPPY_STATE } from '../moonraker/klipperObjects';
import { useMoonraker } from '../moonraker/MoonrakerProvider';

export function usePrinterState() {
  const { status, klippy, isConnected, wsConnected, error } = useMoonraker();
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
    needsRestart: klipperState === 'shutdown' || klipperState === 'error',
    canControl: klipperState === 'ready' && isConnected,
  };
}
export type PrinterState = ReturnType<typeof usePrinterState>;

/** The printer's id and model as the page route names them. */
export interface CurrentPrinterRoute {
  printerId: string;
  model: string | null;
  deviceId: number | null;
}
export const CurrentPrinterRouteContext = createContext<CurrentPrinterRoute | null>(null);
export const useCurrentPrinterRoute = () => useContext(CurrentPrinterRouteContext);

/** What the printer-side companion said about itself; the page entry provides it. */
export interface CompanionInfo {
  present: boolean;
  version: string | null;
  features: string[];
  paired: boolean;
  viaDaemon: boolean;
  revoked: boolean;
}
export const NO_COMPANION: CompanionInfo = { present: false, version: null, features: [], paired: false, viaDaemon: false, revoked: false };
export const CompanionInfoContext = createContext<CompanionInfo>(NO_COMPANION);
export const useCompanionInfo = () => useContext(CompanionInfoContext);
