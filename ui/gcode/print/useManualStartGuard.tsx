// Asks before a print that bypasses production: a printer that takes part in
// production (or whose part cannot be checked) gets a confirmation first.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { companyIdOf } from '../../services/session/token';
import { useConfirm } from '../../kit/ConfirmDialog';
import { manualStartDecision, overviewWithin } from '../../services/production/manualStart';
import { MANUAL_START_OVERVIEW_TIMEOUT_MS } from '../../services/production/polling';
import { getOverview } from '../../services/production/productionApi';

export function useManualStartGuard({ hubDeviceId, token, printerName }: { hubDeviceId: number | null; token: string | null; printerName: string | null }) {
  const { t } = useTranslation();
  const { confirm, dialog } = useConfirm();
  const [checking, setChecking] = useState(false);
  const running = useRef(false);

  const guard = useCallback(async (): Promise<boolean> => {
    if (running.current) return false;
    const company = companyIdOf(token);
    if (hubDeviceId === null || !token || company === null) return true;
    running.current = true;
    try {
      setChecking(true);
      const overview = await overviewWithin(() => getOverview(token), MANUAL_START_OVERVIEW_TIMEOUT_MS);
      setChecking(false);
      const decision = manualStartDecision(hubDeviceId, company, overview);
      if (decision === 'free') return true;
      return await confirm({
        title: t('pp.manualStart.title', { name: printerName || t('pp.manualStart.fallbackName') }),
        message: t(decision === 'ask' ? 'pp.manualStart.body' : 'pp.manualStart.bodyUnknown'),
        confirmLabel: t('pp.manualStart.confirm'),
        danger: false,
      });
    } finally {
      setChecking(false);
      running.current = false;
    }
  }, [hubDeviceId, token, printerName, confirm, t]);

  return { guard, dialog, checking };
}
