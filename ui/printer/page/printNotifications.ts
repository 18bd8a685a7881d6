// Desktop notifications when a print ends: which outcome to announce, and posting it.
import { isBackendAvailable } from '../../framework';
import { backendApi } from '../../services/hub/backendApi';
import type { NotificationEvent, NotificationPrefs } from '../../kit';
import { logger } from '../../framework/logger';

export interface PrintWatch {
  /** A print ran since the last announced outcome. */
  ran: boolean;
  last: NotificationEvent | null;
}

export const INITIAL_PRINT_WATCH: PrintWatch = { ran: false, last: null };

const OUTCOME_OF: Record<string, NotificationEvent> = { complete: 'complete', error: 'error', cancelled: 'cancelled' };

export const NOTIFY_TITLE_KEYS: Record<NotificationEvent, string> = {
  complete: 'pp.notifyCompleteTitle',
  error: 'pp.notifyErrorTitle',
  cancelled: 'pp.notifyCancelledTitle',
};

/** The watch after seeing `printState`, and the outcome to announce (if the preference allows). */
export function watchPrint(watch: PrintWatch, printState: string, prefs: NotificationPrefs): { watch: PrintWatch; notify: NotificationEvent | null } {
  if (printState === 'printing') return { watch: { ran: true, last: null }, notify: null };
  const outcome = OUTCOME_OF[printState];
  if (!outcome || !watch.ran || outcome === watch.last) return { watch, notify: null };
  return { watch: { ran: false, last: outcome }, notify: prefs[outcome] ? outcome : null };
}

/** Posts a desktop notification from the application window, asking for permission when needed. */
export async function postDesktopNotification(title: string, body: string): Promise<void> {
  if (!isBackendAvailable()) return;
  try {
    let granted = await backendApi.notificationPermitted();
    if (!granted) granted = (await backendApi.requestNotificationPermission()) === 'granted';
    if (granted) await backendApi.notify(title, body);
  } catch (error) {
    logger.warn('[notifications] failed to post', error);
  }
}
