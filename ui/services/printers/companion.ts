// The printer-side companion service's visiting card on port 7200.
import { COMPANION_PROXY_PORT } from './endpoint';
import { readJson } from '../hub/boundedBody';
import { logger } from '../../framework/logger';
import type { CompanionCard } from './printerRecord';

const COMPANION_PROBE_TIMEOUT_MS = 2000;

export async function probeCompanion(host: string): Promise<CompanionCard | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), COMPANION_PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(`http://${host}:${COMPANION_PROXY_PORT}/quorvane/hello`, { headers: { Accept: 'application/json' }, signal: controller.signal });
    if (!response.ok) return null;
    const body = await readJson<Record<string, unknown> | null>(response).catch(() => null);
    if (typeof body !== 'object' || body === null || body.service !== 'quorvane' || typeof body.version !== 'string' || !body.version) {
      logger.info(`[quorvane] ${host}:${COMPANION_PROXY_PORT} ответил 200, но это не визитка демона`);
      return null;
    }
    const features = Array.isArray(body.features) ? body.features.filter((item): item is string => typeof item === 'string') : [];
    return { version: body.version, features, checkedAt: new Date().toISOString() };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Whether a fresh card differs from the stored one (a record without `daemon` always does). */
export function companionChanged(stored: CompanionCard | null | undefined, fresh: CompanionCard | null): boolean {
  if (stored === undefined) return true;
  if (stored === null || fresh === null) return stored !== fresh;
  return stored.version !== fresh.version || stored.features.join(',') !== fresh.features.join(',');
}
