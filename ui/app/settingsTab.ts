// Which settings tab shows: the URL's, else the stored one, else General.
import { logger } from '../framework/logger';

export const SETTINGS_TAB_KEY = 'kelvorahub_settings_tab';
export const SETTINGS_TAB_IDS = ['general', 'account', 'security', 'about'] as const;
export type SettingsTabId = (typeof SETTINGS_TAB_IDS)[number];

export const isSettingsTab = (value: unknown): value is SettingsTabId => typeof value === 'string' && (SETTINGS_TAB_IDS as readonly string[]).includes(value);

export function readStoredTab(): string | null {
  try {
    return localStorage.getItem(SETTINGS_TAB_KEY);
  } catch (error) {
    logger.warn('[settings] хранилище закрыто, вкладка не вспомнится:', error);
    return null;
  }
}

export function storeTab(tab: SettingsTabId): void {
  try {
    localStorage.setItem(SETTINGS_TAB_KEY, tab);
  } catch (error) {
    logger.warn('[settings] хранилище закрыто, вкладка не запомнится:', error);
  }
}

export function chooseSettingsTab(query: string | null, stored: string | null): SettingsTabId {
  if (isSettingsTab(query)) return query;
  if (isSettingsTab(stored)) return stored;
  return 'general';
}
