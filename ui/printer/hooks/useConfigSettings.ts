// The printer's `configfile.settings`, read once per client while it may be controlled.
import { useEffect, useState } from 'react';
import { isObj, type Obj } from '../moonraker/fields';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import { usePrinterState } from './usePrinterState';

export function useConfigSettings(): Obj | null {
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const [settings, setSettings] = useState<{ url: string; value: Obj } | null>(null);
  const url = client.url;
  useEffect(() => {
    if (!canControl || settings?.url === url) return;
    let live = true;
    void client.get<{ status?: { configfile?: { settings?: unknown } } }>('/printer/objects/query?configfile=settings').then((result) => {
      const value = result.success ? result.data?.status?.configfile?.settings : null;
      if (live && isObj(value)) setSettings({ url, value });
    });
    return () => {
      live = false;
    };
  }, [client, url, canControl, settings?.url]);
  return settings?.url === url ? settings.value : null;
}
