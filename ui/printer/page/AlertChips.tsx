// Klipper errors from the console and Moonraker warnings: the first as a chip
// in the header, the others stacked at the right below it.
import { CircleAlert, CircleX } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { addKlipperAlert, klipperAlertOf, moonrakerAlertsOf, visibleAlerts, type AlertItem } from './alerts';
import { RestartButtons, useRestartActions } from './useRestartActions';

const MOONRAKER_POLL_MS = 30000;
const COLLAPSE_MS = 5000;

export function usePrinterAlerts() {
  const { client, ws, klippy } = useMoonraker();
  const [moonraker, setMoonraker] = useState<AlertItem[]>([]);
  const [klipper, setKlipper] = useState<{ baseUrl: string; items: AlertItem[] }>({ baseUrl: client.url, items: [] });
  const [muted, setMuted] = useState<ReadonlySet<string>>(new Set());

  const loadMoonraker = useCallback(async () => {
    const info = await client.get('/server/info');
    if (info.success) setMoonraker(moonrakerAlertsOf(info.data));
  }, [client]);

  useEffect(() => {
    void loadMoonraker();
    const timer = setInterval(() => void loadMoonraker(), MOONRAKER_POLL_MS);
    return () => clearInterval(timer);
  }, [loadMoonraker]);
  const fault = klippy.state === 'error' || klippy.state === 'shutdown';
  const wasFault = useRef(fault);
  useEffect(() => {
    if (fault && !wasFault.current) void loadMoonraker();
    wasFault.current = fault;
  }, [fault, loadMoonraker]);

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

  const mute = useCallback((id: string) => setMuted((old) => new Set(old).add(id)), []);
  const restartActions = useRestartActions(() => {
    setKlipper({ baseUrl: client.url, items: [] });
    void loadMoonraker();
  });
  return { visible: visibleAlerts(moonraker, klipperItems, muted, klippy), mute, restartActions };
}

export type PrinterAlerts = ReturnType<typeof usePrinterAlerts>;

function AlertBody({ item, alerts }: { item: AlertItem; alerts: PrinterAlerts }) {
  const { t } = useTranslation();
  const { restarting, runRestart } = alerts.restartActions;
  const message = item.messageKey ? t(item.messageKey.key, item.messageKey.values) : item.message;
  return (
    <div className="flex flex-col gap-2">
      <span className="text-xs text-muted-foreground">{item.source}</span>
      <pre className="max-h-40 overflow-auto whitespace-pre-wrap font-mono text-xs">{message}</pre>
      <div className="flex flex-wrap gap-2">
        <Button size="xs" variant="ghost" onClick={() => alerts.mute(item.id)}>
          {t('pp.hide')}
        </Button>
        {item.type === 'error' && <RestartButtons restarting={restarting} runRestart={runRestart} size="xs" />}
      </div>
    </div>
  );
}

const Icon = ({ item }: { item: AlertItem }) =>
  item.type === 'error' ? <CircleX size={16} className="shrink-0 text-error" /> : <CircleAlert size={16} className="shrink-0 text-accent-amber" />;

const frame = (item: AlertItem) => (item.type === 'error' ? 'border-red-500/30 bg-red-950/95' : 'border-amber-500/30 bg-amber-950/95');

/** The first visible alert as a header chip; a click opens its panel. */
export function AlertChip({ alerts }: { alerts: PrinterAlerts }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [first] = alerts.visible;
  if (!first) return null;
  return (
    <div className="relative" data-testid="alert-chip">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className={cn('flex items-center gap-1.5 rounded-full border px-3 py-1 text-xs font-semibold', frame(first))}
      >
        <Icon item={first} />
        {t(first.titleKey)}
      </button>
      {open && (
        <div className={cn('absolute right-0 top-9 z-30 flex w-[380px] flex-col gap-2 rounded-[12px] border p-4 shadow-lg', frame(first))}>
          <span className="font-semibold">{t(first.titleKey)}</span>
          <AlertBody item={first} alerts={alerts} />
        </div>
      )}
    </div>
  );
}

function StackedAlert({ item, alerts }: { item: AlertItem; alerts: PrinterAlerts }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(true);
  const hovered = useRef(false);
  useEffect(() => {
    const timer = setTimeout(() => {
      if (!hovered.current) setExpanded(false);
    }, COLLAPSE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div
      className={cn('pointer-events-auto flex flex-col gap-2 rounded-[12px] border p-3 shadow-lg', frame(item))}
      onPointerEnter={() => (hovered.current = true)}
      onPointerLeave={() => (hovered.current = false)}
      data-testid="stacked-alert"
      data-expanded={expanded}
    >
      <button type="button" aria-expanded={expanded} className="flex items-center gap-2 text-left text-sm font-semibold" onClick={() => setExpanded((value) => !value)}>
        <Icon item={item} />
        <span className="shrink-0">{t(item.titleKey)}</span>
        {!expanded && <span className="min-w-0 flex-1 truncate font-mono text-xs font-normal opacity-80">{item.message.split('\n', 1)[0]}</span>}
      </button>
      {expanded && <AlertBody item={item} alerts={alerts} />}
    </div>
  );
}

/** The visible alerts after the first, stacked below the header at the right. */
export function AlertStack({ alerts }: { alerts: PrinterAlerts }) {
  const rest = alerts.visible.slice(1);
  return (
    <>
      {rest.length > 0 && (
        <div className="pointer-events-none absolute right-4 top-full z-20 mt-2 flex w-[380px] max-w-[calc(100vw-2rem)] flex-col gap-2" data-testid="alert-stack">
          {rest.map((item) => (
            <StackedAlert key={item.id} item={item} alerts={alerts} />
          ))}
        </div>
      )}
      {alerts.restartActions.dialog}
    </>
  );
}
