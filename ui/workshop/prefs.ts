// The workshop home's calm (still) map, a choice the settings page stores.
import { logger } from '../framework/logger';

export const CALM_KEY = 'kelvora.workshop.calm';

export function readCalmHome(): boolean {
  try {
    return localStorage.getItem(CALM_KEY) === 'calm';
  } catch {
    return false;
  }
}

export function setCalmHome(calm: boolean): void {
  try {
    localStorage.setItem(CALM_KEY, calm ? 'calm' : 'live');
  } catch (error) {
    logger.warn(`[workshop] ${CALM_KEY} not stored:`, error);
  }
}
