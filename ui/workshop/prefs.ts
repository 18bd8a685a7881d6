// The workshop home's two stored choices the frame and the settings page touch:
// the home view and the calm (still) map.
import { logger } from '../framework/logger';

export const HOME_VIEW_KEY = 'kelvora.workshop.view';
export const CALM_KEY = 'kelvora.workshop.calm';

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    logger.warn(`[workshop] ${key} not stored:`, error);
  }
}

export const setHomeView = (view: 'list' | 'map') => write(HOME_VIEW_KEY, view);

export function readCalmHome(): boolean {
  try {
    return localStorage.getItem(CALM_KEY) === 'calm';
  } catch {
    return false;
  }
}

export const setCalmHome = (calm: boolean) => write(CALM_KEY, calm ? 'calm' : 'live');
