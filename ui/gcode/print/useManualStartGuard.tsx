// Asks before a print that bypasses production: a printer that takes part in
// production (or whose part cannot be checked) gets a confirmation first.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { companyIdOf } from '../../account/token';
import { useConfirm } from '../../kit/ConfirmDialog';
import { fetchProductionOverview } from './production';

const OVERVIEW_LIMIT_MS = 8_000;

type Participation = 'yes' | 'no' | 'unknown';

async function participationOf(token: string, deviceId: number): Promise<Participation> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), OVERVIEW_LIMIT_MS);
  try {
    const overview = await fetchProductionOverview(token, { signal: controller.signal });
    if (!('devices' in overview) || overview.devices === null) return 'unknown';
    const device = overview.devices.find((d) => d.device_id === deviceId);
    return device?.participating ? 'yes' : 'no';
  } catch {
    return 'unknown';
  } finally {
    clearTimeout(timer);
  }
}

export function useManualStartGuard({ hubDeviceId, token, printerName }: { hubDeviceId: number | null; token: string | null; printerName: string | null }) {
  const { t } = useTranslation();
  const { confirm, dialog } = useConfirm();
  const [checking, setChecking] = useState(false);
  const running = useRef(false);

  const guard = useCallback(async (): Promise<boolean> => {
    if (hubDeviceId === null || !token || companyIdOf(token) === null) return true;
    if (running.current) return false;
    running.current = true;
    try {
      setChecking(true);
      const part = await participationOf(token, hubDeviceId);
      setChecking(false);
      if (part === 'no') return true;
      return await confirm({
        title: t('printFiles.guard.title', { name: printerName || t('printFiles.guard.printer') }),
        message: t(part === 'yes' ? 'printFiles.guard.message' : 'printFiles.guard.unknown'),
        confirmLabel: t('printFiles.guard.confirm'),
        danger: true,
      });
    } finally {
      setChecking(false);
      running.current = false;
    }
  }, [hubDeviceId, token, printerName, confirm, t]);

  return { guard, dialog, checking };
}
