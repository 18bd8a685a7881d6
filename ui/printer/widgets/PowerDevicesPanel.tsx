// Moonraker power devices with their switches; turning one off asks first.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Spinner, Switch, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePolling } from '../hooks/usePolling';
import { usePrinterState } from '../../services/printers/page/contexts';
import { isObj } from '../../services/printers/moonraker/fields';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { UnreachedPrinter } from './UnreachedPrinter';
import { powerDevicesOf, powerTypeName, type PowerDevice } from './auxiliary';

const POLL_MS = 10000;

export default function PowerDevicesPanel() {
  const { t } = useTranslation();
  const { client, isConnected } = useMoonraker();
  const { canControl, isPrinting } = usePrinterState();
  const { embedded, fixedHeight } = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const [devices, setDevices] = useState<PowerDevice[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [toggling, setToggling] = useState<string | null>(null);
  const toggleRunning = useRef(false);

  const load = useCallback(async () => {
    const result = await client.get('/machine/device_power/devices', { maxRetries: 0 });
    if (toggleRunning.current) return;
    if (result.success) {
      setDevices(powerDevicesOf(result.data));
      setError(null);
    } else if (result.error.startsWith('HTTP 404')) {
      setDevices([]);
      setError(null);
    } else setError(result.error || t('pp.deviceLoadError'));
  }, [client, t]);

  usePolling(load, POLL_MS);

  const toggle = async (device: PowerDevice) => {
    const action = device.status === 'on' ? 'off' : 'on';
    if (
      action === 'off' &&
      !(await confirm({ title: t('pp.turnOffDevice'), message: t('pp.turnOffDeviceConfirm', { name: device.device }), confirmLabel: t('pp.turnOff'), danger: true }))
    )
      return;
    toggleRunning.current = true;
    setToggling(device.device);
    const result = await client.post(`/machine/device_power/device?device=${encodeURIComponent(device.device)}&action=${action}`, undefined, { maxRetries: 0 });
    toggleRunning.current = false;
    setToggling(null);
    if (result.success) {
      const reported = isObj(result.data) ? result.data[device.device] : undefined;
      const status = reported === 'on' || reported === 'off' ? reported : action;
      setDevices((current) => current?.map((item) => (item.device === device.device ? { ...item, status } : item)) ?? current);
    } else {
      setError(result.error || t('pp.deviceToggleError'));
      void load();
    }
  };

  let body;
  if (!isConnected) body = <UnreachedPrinter />;
  else if (devices === null)
    body = (
      <p className="flex items-center gap-2 text-muted-foreground">
        <Spinner size="sm" /> {t('pp.loadingDevices')}
      </p>
    );
  else if (!devices.length) body = <p className="text-muted-foreground">{t('pp.noPowerDevices')}</p>;
  else
    body = (
      <ul className={`flex flex-col gap-1.5 ${embedded && !fixedHeight ? 'max-h-[320px] overflow-auto' : ''}`}>
        {devices.map((device) => {
          const locked = device.lockedWhilePrinting && isPrinting;
          const label = locked ? `${device.device} - ${t('pp.lockedDuringPrint')}` : `${t(device.status === 'on' ? 'pp.turnOff' : 'pp.turnOn')} ${device.device}`;
          return (
            <li key={device.device} className="flex items-center gap-2" data-testid={`power-${device.device}`}>
              <span className="flex-1 truncate">
                {device.device}
                {locked && (
                  <span className="ml-1" title={t('pp.lockedDuringPrint')}>
                    🔒
                  </span>
                )}
              </span>
              <span className="text-muted-foreground">{powerTypeName(device.type)}</span>
              <span className={device.status === 'on' ? 'text-green-400' : 'text-muted-foreground'}>{t(device.status === 'on' ? 'pp.on' : 'pp.off')}</span>
              {toggling === device.device ? (
                <Spinner size="sm" />
              ) : (
                <Switch checked={device.status === 'on'} aria-label={label} disabled={!canControl || locked || toggling !== null} onCheckedChange={() => void toggle(device)} />
              )}
            </li>
          );
        })}
      </ul>
    );

  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-power-devices">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">
          {t('pp.powerDevices')}
          {devices?.length ? ` (${devices.length})` : ''}
        </span>
        <Button size="xs" variant="ghost" className="ml-auto" title={t('pp.refreshDevices')} aria-label={t('pp.refreshDevices')} onClick={() => void load()}>
          ⟳
        </Button>
      </div>
      {error && isConnected && (
        <p className="flex items-center gap-2 text-red-400">
          <span className="flex-1">{error}</span>
          <button type="button" aria-label={t('common.close')} onClick={() => setError(null)}>
            ✕
          </button>
        </p>
      )}
      {body}
      {dialog}
    </div>
  );
}
