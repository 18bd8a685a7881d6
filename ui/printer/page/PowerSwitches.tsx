// Door and light switches in the printer page header.
import { DoorOpen, Lightbulb } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, Spinner } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { powerTogglePath, switchDevicesOf, type PowerDevice } from './powerDevices';
import { usePrinterState } from '../../services/printers/page/contexts';

const POLL_MS = 10000;

export function PowerSwitches() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const [devices, setDevices] = useState<PowerDevice[]>([]);
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | undefined;
    let current = true;
    const load = async () => {
      try {
        const response = await client.fetch('/machine/device_power/devices');
        if (response.status === 404) return clearInterval(timer);
        if (!response.ok) return;
        const body: unknown = await response.json();
        if (current) setDevices(switchDevicesOf(typeof body === 'object' && body !== null ? (body as { result?: unknown }).result : null));
      } catch {
        // Keep the last known switches.
      }
    };
    timer = setInterval(() => void load(), POLL_MS);
    void load();
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [client]);

  const toggle = async (device: PowerDevice) => {
    setBusy(device.name);
    try {
      const response = await client.fetch(powerTogglePath(device), { method: 'POST' });
      if (response.ok) setDevices((list) => list.map((item) => (item.name === device.name ? { ...item, on: !item.on } : item)));
    } catch {
      // The switch keeps its state.
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="flex items-center gap-2">
      {devices.map((device) => {
        const label = t(device.kind === 'door' ? 'pp.door' : 'pp.light');
        const IconOf = device.kind === 'door' ? DoorOpen : Lightbulb;
        return (
          <button
            key={device.name}
            type="button"
            role="switch"
            aria-checked={device.on}
            aria-label={`${label}: ${t(device.on ? 'pp.on' : 'pp.off')}`}
            disabled={busy === device.name || !canControl}
            onClick={() => void toggle(device)}
            className={cn(
              'flex h-8 items-center gap-1.5 rounded-full border px-3 text-xs font-semibold transition-colors disabled:opacity-60',
              device.on ? 'border-amber-400/50 bg-amber-400/20 text-amber-200' : 'border-white/10 bg-white/5 text-muted-foreground',
            )}
            data-testid={`power-${device.name}`}
          >
            {busy === device.name ? <Spinner size="sm" /> : <IconOf size={14} />}
            {label}
          </button>
        );
      })}
    </div>
  );
}
