// The banner shown while Klipper is known and not ready, with restart actions when it needs one.
import { LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, AlertTitle } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { klipperBannerOf } from './klipperBanner';
import { RestartButtons, useRestartActions } from './useRestartActions';

export function KlipperBanner() {
  const { t } = useTranslation();
  const { klipperState, klipperMessage, isKlipperStateKnown } = usePrinterState();
  const { restarting, runRestart, dialog } = useRestartActions();
  const banner = isKlipperStateKnown ? klipperBannerOf(klipperState) : null;
  if (!banner) return null;
  const message = klipperMessage.trim();
  return (
    <Alert variant={banner.restart ? 'destructive' : 'warning'} data-testid="klipper-banner">
      <AlertTitle className="flex items-center gap-2">
        {klipperState === 'startup' && <LoaderCircle size={16} className="animate-spin" />}
        {t(banner.titleKey)}
      </AlertTitle>
      <AlertDescription className="flex flex-col gap-3">
        {message ? <pre className="max-h-24 overflow-auto whitespace-pre-wrap rounded-md bg-black/30 p-2 font-mono text-xs">{message}</pre> : <span>{t(banner.hintKey)}</span>}
        {banner.restart && (
          <div className="flex gap-2">
            <RestartButtons restarting={restarting} runRestart={runRestart} size="compact" />
          </div>
        )}
      </AlertDescription>
      {dialog}
    </Alert>
  );
}
