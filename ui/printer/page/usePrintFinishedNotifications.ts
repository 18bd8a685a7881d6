// Runs on the printer page whatever the tab: announces the end of each print.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { readNotificationPrefs } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { INITIAL_PRINT_WATCH, NOTIFY_TITLE_KEYS, postDesktopNotification, watchPrint } from './printNotifications';

export function usePrintFinishedNotifications(): void {
  const { t } = useTranslation();
  const { printState, status } = usePrinterState();
  const watch = useRef(INITIAL_PRINT_WATCH);
  const filename = status?.printStats.filename ?? '';
  useEffect(() => {
    const step = watchPrint(watch.current, printState, readNotificationPrefs());
    watch.current = step.watch;
    if (step.notify) void postDesktopNotification(t(NOTIFY_TITLE_KEYS[step.notify]), filename || t('pp.unknownFile'));
  }, [printState, filename, t]);
}
