// The connected printer: its name and print state, the Klipper banner and the
// heater readings pushed by the socket.
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, AlertTitle, Badge, Button } from '../../kit';
import { PrinterDashboard } from '../dashboard/PrinterDashboard';
import type { CurrentPrinterRoute } from '../hooks/usePrinterState';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import { AlertChips } from './AlertChips';
import { klipperBannerOf } from './klipperBanner';
import { SaveConfigBanner } from './SaveConfigBanner';
import { useRestartActions } from './useRestartActions';

const PRINT_STATES = new Set(['standby', 'printing', 'paused', 'complete', 'cancelled', 'error']);

export function PrinterStatusView({ printerName, route }: { printerName: string; route: CurrentPrinterRoute }) {
  const { t } = useTranslation();
  const { status, klippy, isConnected, wsConnected } = useMoonraker();
  const { restarting, runRestart, dialog } = useRestartActions();
  const banner = klipperBannerOf(klippy.state);
  const printState = status?.printStats.state ?? 'standby';

  return (
    <section className="flex flex-1 flex-col gap-6 p-8" data-testid="printer-dashboard">
      <header className="flex items-center gap-3">
        <h1 className="text-2xl">{printerName}</h1>
        {PRINT_STATES.has(printState) && <Badge data-testid="print-state">{t(`pp.state.${printState}`)}</Badge>}
        {!isConnected && <Badge>{t('pp.notConnectedPrinter')}</Badge>}
        <AlertChips />
        <span className={`ml-auto h-2.5 w-2.5 rounded-full ${wsConnected ? 'bg-green-400' : 'bg-zinc-500'}`} data-testid="socket-state" data-connected={wsConnected} />
      </header>
      {banner && (
        <Alert variant={banner.restart ? 'destructive' : 'warning'} data-testid="klipper-banner">
          <AlertTitle>{t(banner.titleKey)}</AlertTitle>
          <AlertDescription className="flex flex-col gap-3">
            {banner.hintKey && <span>{t(banner.hintKey)}</span>}
            {banner.withMessage && klippy.message && <span className="font-mono text-xs">{klippy.message}</span>}
            {banner.restart && (
              <div className="flex gap-2">
                <Button size="compact" variant="destructive" disabled={restarting} onClick={() => runRestart('klipper')}>
                  RESTART
                </Button>
                <Button size="compact" variant="destructive" disabled={restarting} onClick={() => runRestart('firmware')}>
                  FIRMWARE_RESTART
                </Button>
              </div>
            )}
          </AlertDescription>
        </Alert>
      )}
      {dialog}
      <SaveConfigBanner />
      <PrinterDashboard route={route} />
    </section>
  );
}
