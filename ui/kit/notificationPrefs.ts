// Which print-end events raise desktop notifications; read fresh on every call.
import { logger } from '../framework/logger';

export const NOTIFICATIONS_KEY = 'kelvorahub_notifications';

export interface NotificationPrefs {
  complete: boolean;
  error: boolean;
  cancelled: boolean;
}

export type NotificationEvent = keyof NotificationPrefs;

const ALL_ON: NotificationPrefs = { complete: true, error: true, cancelled: true };

export function readNotificationPrefs(): NotificationPrefs {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY) ?? '{}');
    const record = (typeof stored === 'object' && stored !== null ? stored : {}) as Record<string, unknown>;
    const pick = (name: NotificationEvent) => (typeof record[name] === 'boolean' ? (record[name] as boolean) : true);
    return { complete: pick('complete'), error: pick('error'), cancelled: pick('cancelled') };
  } catch (error) {
    logger.warn('[notifications] настройки не прочитались, показываем всё:', error);
    return { ...ALL_ON };
  }
}

export function setNotificationPref(event: NotificationEvent, on: boolean): NotificationPrefs {
  const next = { ...readNotificationPrefs(), [event]: on };
  try {
    localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(next));
  } catch (error) {
    logger.warn('[notifications] хранилище закрыто, настройка не запомнится:', error);
  }
  return next;
}
