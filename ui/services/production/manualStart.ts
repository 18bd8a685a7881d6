// Whether a print started by hand needs the user's confirmation: the printer
// may be taking its work from the production queue.
import { Unavailable } from '../hub/errors';
import type { Overview } from './productionApi';

export type ManualStartDecision = 'free' | 'ask' | 'unknown';

export function manualStartDecision(deviceId: number | null, company: string | null, overview: Overview | Unavailable | null): ManualStartDecision {
  if (deviceId === null || company === null) return 'free';
  if (overview === null || overview === Unavailable || overview.devices === null) return 'unknown';
  const participates = overview.devices.some((d) => d.device_id === deviceId && d.participating);
  const leased = overview.leases.some((lease) => lease.device_id === deviceId);
  return participates || leased ? 'ask' : 'free';
}

/** Reads the overview, giving up after `ms`: a timeout or a failure counts as `Unavailable`. */
export async function overviewWithin(read: () => Promise<Overview | Unavailable>, ms: number): Promise<Overview | Unavailable> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<Unavailable>((resolve) => {
    timer = setTimeout(() => resolve(Unavailable), ms);
  });
  try {
    return await Promise.race([read().catch(() => Unavailable), timeout]);
  } finally {
    clearTimeout(timer);
  }
}
