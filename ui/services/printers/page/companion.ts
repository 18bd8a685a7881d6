// The printer-side companion service as the printer page sees it: what it said
// about itself, whether this computer is paired and whether traffic goes through it.
import type { CompanionCard } from '../printerRecord';
import { COMPANION_PROXY_PORT, usesPairedToken, type EndpointTarget } from '../moonraker/endpoint';

export { probeCompanion } from '../companion';
export type { CompanionCard } from '../printerRecord';

export interface CompanionInfo {
  present: boolean;
  version: string | null;
  features: string[];
  paired: boolean;
  viaDaemon: boolean;
  revoked: boolean;
}

export const NO_COMPANION: CompanionInfo = { present: false, version: null, features: [], paired: false, viaDaemon: false, revoked: false };
const CLOUD_FEATURES = ['pairing', 'preview', 'klipper-modules'];

export interface CompanionInputs {
  target: EndpointTarget | null;
  /** Port of the endpoint in use, null before one answers. */
  port: number | null;
  /** Card of a cloud printer's companion probe. */
  probed: CompanionCard | null;
  /** Card stored in the local printer record. */
  daemon: { version?: unknown; features?: unknown } | null | undefined;
  pairedToken: string | null;
  revoked: boolean;
}

export function companionInfoOf({ target, port, probed, daemon, pairedToken, revoked }: CompanionInputs): CompanionInfo {
  if (target?.source === 'cloud') {
    return {
      present: true,
      version: probed?.version ?? null,
      features: [...new Set([...CLOUD_FEATURES, ...(probed?.features ?? [])])],
      paired: true,
      viaDaemon: port === COMPANION_PROXY_PORT,
      revoked: false,
    };
  }
  if (target && daemon) {
    const paired = !!pairedToken && !revoked;
    return {
      present: true,
      version: typeof daemon.version === 'string' ? daemon.version : null,
      features: Array.isArray(daemon.features) ? daemon.features.filter((item): item is string => typeof item === 'string') : [],
      paired,
      viaDaemon: paired && port !== null && usesPairedToken(target, port),
      revoked,
    };
  }
  return NO_COMPANION;
}

export const COMPANION_PROBE_ATTEMPTS = 4;
export const COMPANION_PROBE_GAP_MS = 15000;
