// Klipper object names of the printer, asked again every 5 s until known.
import { useEffect, useState } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { usePrinterState } from '../../services/printers/page/contexts';

const RETRY_MS = 5000;

export function useKlipperObjects(): string[] | null {
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const [known, setKnown] = useState<{ url: string; names: string[] } | null>(null);
  const url = client.url;

  useEffect(() => {
    if (!url || !canControl || known?.url === url) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      const result = await client.listObjects();
      if (!live) return;
      if (result.success) setKnown({ url, names: result.data });
      else timer = setTimeout(() => void ask(), RETRY_MS);
    };
    void ask();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, url, canControl, known?.url]);

  return known?.url === url ? known.names : null;
}
