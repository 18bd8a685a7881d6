// The connection at a glance: Klipper state, HTTP API and WebSocket.
import { useTranslation } from 'react-i18next';
import { usePrinterState } from '../../services/printers/page/contexts';

const STATES: Record<string, { key: string; colour: string }> = {
  ready: { key: 'printerInfo.ready', colour: 'text-green-400' },
  error: { key: 'printerInfo.error', colour: 'text-red-400' },
  shutdown: { key: 'printerInfo.shutdown', colour: 'text-orange-400' },
  startup: { key: 'printerInfo.startup', colour: 'text-amber-300' },
  disconnected: { key: 'printerInfo.disconnected', colour: 'text-zinc-400' },
};

export default function PrinterInfoPanel() {
  const { t } = useTranslation();
  const { klipperState, isConnected, wsConnected, error } = usePrinterState();
  const state = STATES[klipperState];
  const link = (up: boolean) => <span className={up ? 'text-green-400' : 'text-red-400'}>{t(up ? 'printerInfo.connected' : 'printerInfo.noConnection')}</span>;
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-printer-info">
      <span className="text-sm font-medium">{t('printerInfo.system')}</span>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
        <dt className="text-muted-foreground">Klipper</dt>
        <dd className={state?.colour}>{state ? t(state.key) : klipperState}</dd>
        <dt className="text-muted-foreground">REST API</dt>
        <dd>{link(isConnected)}</dd>
        <dt className="text-muted-foreground">WebSocket</dt>
        <dd>{link(wsConnected)}</dd>
      </dl>
      {!isConnected && <p className="text-muted-foreground">{t('pp.checkConnectionVpn')}</p>}
      {isConnected && error && <p className="text-red-400">{error}</p>}
    </div>
  );
}
