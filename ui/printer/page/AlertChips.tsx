// Klipper errors from the console and Moonraker warnings: the first as a
// chip in the header; a click shows its message and a hide button.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Badge, Button } from '../../kit';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import { addKlipperAlert, klipperAlertOf, moonrakerAlertsOf, visibleAlerts, type AlertItem } from './alerts';

const MOONRAKER_POLL_MS = 30000;

export function AlertChips() {
  const { t } = useTranslation();
  const { client, ws, klippy } = useMoonraker();
  const [moonraker, setMoonraker] = useState<AlertItem[]>([]);
  const [klipper, setKlipper] = useState<{ baseUrl: string; items: AlertItem[] }>({ baseUrl: client.url, items: [] });
  const [muted, setMuted] = useState<Set<string>>(new Set());
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const load = async () => {
      const info = await client.get('/server/info');
      if (info.success) setMoonraker(moonrakerAlertsOf(info.data));
    };
    void load();
    const timer = setInterval(() => void load(), MOONRAKER_POLL_MS);
    return () => clearInterval(timer);
  }, [client, klippy.state === 'error' || klippy.state === 'shutdown']);

  useEffect(() => {
    if (!ws) return;
    const onLine = (line: unknown) => {
      const item = typeof line === 'string' ? klipperAlertOf(line) : null;
      if (!item) return;
      setKlipper((old) => ({ baseUrl: client.url, items: addKlipperAlert(old.baseUrl === client.url ? old.items : [], item) }));
      setMuted((old) => {
        const next = new Set(old);
        next.delete(item.id);
        return next;
      });
    };
    ws.on('gcode_response', onLine);
    return () => ws.off('gcode_response', onLine);
  }, [ws, client]);

  const klipperItems = klipper.baseUrl === client.url ? klipper.items : [];
  useEffect(() => {
    if (moonraker.length === 0 && klipperItems.length === 0 && muted.size) setMuted(new Set());
  }, [moonraker.length, klipperItems.length, muted.size]);

  const [first] = visibleAlerts(moonraker, klipperItems, muted, klippy.message);
  if (!first) return null;
  const message = first.messageKey ? t(first.messageKey.key, first.messageKey.values) : first.message;
  return (
    <div className="relative" data-testid="alert-chip">
      <button type="button" onClick={() => setOpen((value) => !value)}>
        <Badge className={first.type === 'error' ? 'bg-red-500/20 text-[#f87171]' : 'bg-amber-500/20 text-[#FDBA4F]'}>{t(first.titleKey)}</Badge>
      </button>
      {open && (
        <div className="absolute left-0 top-9 z-20 flex w-[380px] flex-col gap-2 rounded-[12px] border border-red-500/25 bg-background p-4 shadow-lg">
          <span className="font-semibold">{t(first.titleKey)}</span>
          <span className="text-xs text-muted-foreground">{first.source}</span>
          <pre className="whitespace-pre-wrap font-mono text-xs">{message}</pre>
          <Button size="xs" variant="ghost" className="self-start" onClick={() => setMuted((old) => new Set(old).add(first.id))}>
            {t('pp.hide')}
          </Button>
        </div>
      )}
    </div>
  );
}
