// Unsaved Klipper configuration: shown until saved or hidden for this set of changes.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, Button, ConfirmDialog } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { saveConfigRefusal, saveConfigSignature, shownSaveItems, showsSaveConfigBanner } from './alerts';

const RELOAD_MS = 10000;
const SETTLE_MS = 3000;
export const SAVE_CONFIG_CHANGED_EVENT = 'kelvora:save-config-changed';
const dismissedKey = (baseUrl: string) => `kelvora:save-config-dismissed:${baseUrl}`;

function readDismissed(baseUrl: string): string | null {
  try {
    return localStorage.getItem(dismissedKey(baseUrl));
  } catch {
    return null;
  }
}

export const notifySaveConfigChanged = () => window.dispatchEvent(new Event(SAVE_CONFIG_CHANGED_EVENT));

export function SaveConfigBanner() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const baseUrl = client.url;
  const [state, setState] = useState({ pending: false, items: [] as string[] });
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);

  const load = useCallback(async () => {
    const result = await client.getSaveConfigState();
    if (result.success) setState(result.data);
  }, [client]);

  useEffect(() => {
    setState({ pending: false, items: [] });
    setDismissed(readDismissed(baseUrl));
    void load();
    const timer = setInterval(() => void load(), RELOAD_MS);
    const onChanged = () => void load();
    window.addEventListener(SAVE_CONFIG_CHANGED_EVENT, onChanged);
    return () => {
      clearInterval(timer);
      window.removeEventListener(SAVE_CONFIG_CHANGED_EVENT, onChanged);
    };
  }, [baseUrl, load]);

  if (!showsSaveConfigBanner(state, dismissed)) return null;
  const items = shownSaveItems(state.items);

  const dismiss = () => {
    const signature = saveConfigSignature(state.items);
    try {
      localStorage.setItem(dismissedKey(baseUrl), signature);
    } catch {
      // Without storage the notice is hidden for this visit only.
    }
    setDismissed(signature);
  };

  const save = async () => {
    setConfirming(false);
    setBusy(true);
    setRefusal(null);
    const reason = saveConfigRefusal(await client.getJson('/printer/objects/query?webhooks=state&print_stats=state'));
    if (reason) {
      setRefusal(reason);
      setBusy(false);
      return;
    }
    await client.saveConfig();
    setTimeout(() => {
      setBusy(false);
      setState({ pending: false, items: [] });
      void load();
    }, SETTLE_MS);
  };

  return (
    <Alert variant="warning" data-testid="save-config-banner">
      <AlertDescription className="flex flex-col gap-3">
        <span>{t('pp.saveConfigPending')}</span>
        {items.length > 0 && <span className="font-mono text-xs">{t('pp.saveConfigPendingItems', { items: items.join(', ') })}</span>}
        {refusal && (
          <span className="text-error" data-testid="save-config-refusal">
            {t(refusal)}
          </span>
        )}
        <div className="flex gap-2">
          <Button size="compact" disabled={busy} onClick={() => setConfirming(true)} data-testid="save-config">
            {t('pp.saveConfig')}
          </Button>
          <Button size="compact" variant="ghost" onClick={dismiss}>
            {t('pp.saveConfigDismiss')}
          </Button>
        </div>
      </AlertDescription>
      <ConfirmDialog
        open={confirming}
        title={t('pp.saveConfig')}
        message={t('pp.saveConfigConfirm')}
        confirmLabel={t('pp.saveConfig')}
        onConfirm={() => void save()}
        onCancel={() => setConfirming(false)}
      />
    </Alert>
  );
}
