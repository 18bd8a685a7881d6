// What decides whether the page may send Bambu commands at all: the
// application window (the IPC bridge) on Windows or macOS. LAN control is
// off in this build, so its gates stay closed everywhere.
import { isBackendAvailable } from '../../../framework';

export interface GateInput {
  userAgent: string;
  /** The framework's IPC bridge is there: the page runs inside the application window. */
  bridge: boolean;
}

export interface Gates {
  inAppShell: boolean;
  bambuPlatform: boolean;
  lanControlEnabled: boolean;
  bambuEnabled: boolean;
  lanControl: boolean;
}

export const lanControlEnabled = false;

const PLATFORMS = /windows nt|macintosh/i;
const WINDOWS = /windows nt/i;

export const isWindowsAgent = (userAgent: string) => WINDOWS.test(userAgent);

export function gatesFor({ userAgent, bridge }: GateInput, lanControlOn: boolean = lanControlEnabled): Gates {
  const inAppShell = bridge;
  const bambuPlatform = inAppShell && PLATFORMS.test(userAgent);
  const bambuEnabled = inAppShell && (bambuPlatform || lanControlOn);
  return { inAppShell, bambuPlatform, lanControlEnabled: lanControlOn, bambuEnabled, lanControl: bambuEnabled && lanControlOn };
}

/** What the page runs in now. */
export function currentGateInput(): GateInput {
  return { userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent, bridge: isBackendAvailable() };
}

/** The gates of the page as it runs now. */
export function currentGates(): Gates {
  return gatesFor(currentGateInput());
}

export const inAppShell = () => currentGates().inAppShell;
export const bambuPlatform = () => currentGates().bambuPlatform;
export const bambuEnabled = () => currentGates().bambuEnabled;
export const lanControl = () => currentGates().lanControl;
