// The confirmation asked before a print is started by hand on a printer that
// takes part in production, where the print would go unrecorded.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../account/AuthProvider';
import { companyIdOf } from '../account/token';
import { usePrinterContext } from '../fleet';
import { useConfirm } from '../kit';
import { manualStartDecision, overviewWithin } from './manualStart';
import { MANUAL_START_OVERVIEW_TIMEOUT_MS } from './polling';
import { getOverview } from './productionApi';

/** For the printer page's printer: its hub device id and its route id (serial, else id). */
export function useManualStartGuard({ deviceId, printerId }: { deviceId: number | null; printerId: string }) {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const { printers } = usePrinterContext();
  const { confirm, dialog } = useConfirm();
  const [checking, setChecking] = useState(false);
  const running = useRef(false);

  const guard = async (): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    try {
      const company = companyIdOf(authToken);
      if (deviceId === null || company === null || !authToken) return true;
      setChecking(true);
      const overview = await overviewWithin(() => getOverview(authToken), MANUAL_START_OVERVIEW_TIMEOUT_MS);
      setChecking(false);
      const decision = manualStartDecision(deviceId, company, overview);
      if (decision === 'free') return true;
      const printer = printers.find((p) => String(p.printer_serial ?? p.id) === printerId);
      const own = printer ? printer.printer_name ?? printer.name : null;
      const name = typeof own === 'string' && own !== '' ? own : t('pp.manualStart.fallbackName');
      return await confirm({
        title: t('pp.manualStart.title', { name }),
        message: t(decision === 'ask' ? 'pp.manualStart.body' : 'pp.manualStart.bodyUnknown'),
        confirmLabel: t('pp.manualStart.confirm'),
        danger: false,
      });
    } finally {
      setChecking(false);
      running.current = false;
    }
  };

  return { guard, dialog, checking };
}
