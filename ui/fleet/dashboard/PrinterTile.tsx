// One printer of the dashboard list: badge, miniature or picture, address,
// model, progress, companion hints, reason, remote access and the foot.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link2, Pencil, Trash2 } from 'lucide-react';
import { Button, PrinterIcon } from '../../kit';
import { readAutoModelKey } from '../../services/printers/autoModelKeys';
import { describePrinterModel, loadCatalogCover } from '../../services/printers/catalog';
import type { LiveStatus } from '../../services/printers/liveStatus';
import type { MiniatureState } from '../../services/printers/miniatures';
import { cachedPairedToken } from '../../services/printers/pairedTokens';
import { usePrinterCatalog } from '../../services/printers/PrinterCatalogProvider';
import type { PrinterRecord } from '../../services/printers/printerRecord';
import { badgeBackground, type TileBadge } from './badges';
import { BedMiniatureView } from '../../gcode/miniature/BedMiniatureView';

export interface TileActions {
  open: () => void;
  fix: () => void;
  remove: () => void;
  pair: () => void;
  rename: () => void;
  chooseModel: () => void;
  remoteAccess: () => void;
}

const text = (value: unknown) => (typeof value === 'string' && value ? value : null);

export function tileName(printer: PrinterRecord): string {
  return text(printer.printer_name) ?? text(printer.printer_serial) ?? text(printer.name) ?? `#${printer.id}`;
}

function Cover({ printer, greyed, token }: { printer: PrinterRecord; greyed: boolean; token: string | null }) {
  const { index } = usePrinterCatalog();
  const model = describePrinterModel({ ...printer, autoModelKey: readAutoModelKey(String(printer.printer_serial || printer.id)) }, index)?.model ?? null;
  const [cover, setCover] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let current = true;
    setCover(null);
    setBroken(false);
    if (model) void loadCatalogCover(token, model).then((url) => current && setCover(url));
    return () => {
      current = false;
    };
  }, [model, token]);
  const style = greyed ? 'opacity-40 grayscale' : '';
  if (cover && !broken) return <img src={cover} alt="" onError={() => setBroken(true)} className={`h-24 w-24 object-contain ${style}`} />;
  return <PrinterIcon size={96} className={`text-primary-soft ${style}`} />;
}

function Cell({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="truncate rounded-lg bg-white/[0.04] px-2.5 py-1.5 text-xs text-muted-foreground" data-testid={testId}>
      {children}
    </div>
  );
}

export function PrinterTile({
  printer,
  badge,
  live,
  miniature,
  token,
  actions,
}: {
  printer: PrinterRecord;
  badge: TileBadge;
  live: LiveStatus | undefined;
  miniature: MiniatureState | undefined;
  token: string | null;
  actions: TileActions;
}) {
  const { t } = useTranslation();
  const { index } = usePrinterCatalog();
  const [hovered, setHovered] = useState(false);
  const name = tileName(printer);
  const ok = badge.type === 'ok';
  const printingNow = live?.status === 'printing' || live?.status === 'paused';
  const showMiniature = !!miniature && !!live && ok && printingNow;
  const badgeText = t(badge.textKey) + (badge.percent !== undefined ? ` · ${badge.percent}%` : '');
  const model = describePrinterModel({ ...printer, autoModelKey: readAutoModelKey(String(printer.printer_serial || printer.id)) }, index);
  const address = text(printer.client_ip) ?? text((printer.vpn as { ip_address?: unknown } | undefined)?.ip_address) ?? (printer.source === 'local' ? printer.host : null);
  const status =
    printingNow && live?.filename
      ? live.filename
      : badge.live
        ? badgeText
        : ok
          ? t('printers.online')
          : badge.textKey === 'printers.needsVpnShort'
            ? t(badge.textKey)
            : t('printers.offline');
  const local = printer.source === 'local' ? printer : null;
  const progress = printingNow && live?.progress !== undefined ? Math.round(live.progress * 100) : null;

  const body = (
    <>
      <div className="flex items-start justify-between gap-2 pr-16">
        <h3 className="truncate text-base font-semibold" title={name}>
          {name}
        </h3>
      </div>
      <span className="w-fit rounded-full px-2.5 py-0.5 text-xs font-semibold" style={{ color: badge.color, background: badgeBackground(badge.color) }} data-testid="tile-badge">
        {badgeText}
      </span>
      {showMiniature ? (
        <div className="relative -mx-4 min-h-[320px]">
          <BedMiniatureView
            state={miniature!}
            progress={live!.progress ?? 0}
            paused={live!.status === 'paused'}
            active={hovered}
            fill={0.48}
            stand={{ ceiling: 0.18, ground: 0.78 }}
          />
          <div className="absolute inset-x-4 bottom-3 flex items-end justify-between">
            <span className="truncate text-xs text-muted-foreground">{live!.filename}</span>
            {progress !== null && (
              <span className="text-4xl font-bold tabular-nums" data-testid="tile-percent">
                {progress}%
              </span>
            )}
          </div>
        </div>
      ) : (
        <div className="flex items-center gap-3">
          <Cover printer={printer} greyed={!ok} token={token} />
          <div className="flex min-w-0 flex-1 flex-col gap-1.5">
            {address && <Cell testId="tile-address">{address}</Cell>}
            <Cell testId="tile-status">{status}</Cell>
            <span
              role="button"
              tabIndex={0}
              className="w-fit cursor-pointer truncate rounded-lg border border-white/10 px-2.5 py-1 text-xs hover:bg-white/5"
              data-testid="tile-model"
              onClick={(e) => {
                e.stopPropagation();
                actions.chooseModel();
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.stopPropagation();
                  actions.chooseModel();
                }
              }}
            >
              {model ? (model.vendorName ? `${model.vendorName} · ${model.modelName}` : model.modelName) : t('printerModel.set')}
            </span>
          </div>
        </div>
      )}
      {progress !== null && (
        <div
          role="progressbar"
          aria-label={t('printers.live.progressLabel')}
          aria-valuenow={progress}
          aria-valuemin={0}
          aria-valuemax={100}
          className="h-1.5 overflow-hidden rounded-full bg-white/10"
        >
          <div className="h-full rounded-full bg-accent" style={{ width: `${progress}%` }} />
        </div>
      )}
      {local?.daemon && !showMiniature && (
        <div className="flex flex-wrap items-center gap-2 text-xs">
          <span className="rounded bg-primary/20 px-2 py-0.5 text-accent-purple">{t('quorvane.badge')}</span>
          {!cachedPairedToken(local.id) && <span className="text-muted-foreground">{t('quorvane.pairHint')}</span>}
        </div>
      )}
      {badge.reasonKey && (
        <p className="text-xs" style={{ color: badge.color }} data-testid="tile-reason">
          {t(badge.reasonKey)}
        </p>
      )}
      {local && (
        <div className="flex flex-col gap-1 text-xs">
          {local.hubDeviceId !== undefined && <p className="text-amber-300/80">{t('remoteAccess.port')}</p>}
          {local.printerVpnFailed === true && <p className="text-red-400">{t('remoteAccess.vpnFailed')}</p>}
          <span
            role="button"
            tabIndex={0}
            className="w-fit cursor-pointer text-accent-purple hover:underline"
            onClick={(e) => {
              e.stopPropagation();
              actions.remoteAccess();
            }}
          >
            {t(local.hubDeviceId !== undefined ? 'remoteAccess.uninstall' : 'remoteAccess.open')}
          </span>
        </div>
      )}
    </>
  );

  return (
    <article
      className="relative flex flex-col rounded-2xl border border-white/10 bg-tile-surface/80 transition hover:border-primary/40"
      data-testid="printer-tile"
      data-printer-id={String(printer.id)}
      onPointerEnter={(e) => setHovered(e.pointerType !== 'touch')}
      onPointerLeave={() => setHovered(false)}
    >
      <div className="absolute right-3 top-3 z-10 flex gap-1">
        {local && (
          <Button variant="ghost" size="icon-xs" aria-label={t('pair.action')} data-testid="tile-pair" onClick={actions.pair}>
            <Link2 size={14} />
          </Button>
        )}
        <Button variant="ghost" size="icon-xs" aria-label={t('renamePrinter.title')} data-testid="tile-rename" onClick={actions.rename}>
          <Pencil size={14} />
        </Button>
        <Button variant="ghost" size="icon-xs" aria-label={t('printers.delete')} data-testid="tile-delete" onClick={actions.remove}>
          <Trash2 size={14} />
        </Button>
      </div>
      {badge.fixable ? (
        <div className="flex flex-1 flex-col gap-3 p-4">
          {body}
          <Button variant="tint-amber" size="sm" onClick={actions.fix} data-testid="tile-fix">
            {t('printers.fixConnection')}
          </Button>
        </div>
      ) : (
        <div
          role="button"
          tabIndex={0}
          aria-label={name}
          className="flex flex-1 cursor-pointer flex-col gap-3 p-4 text-left"
          onClick={actions.open}
          onKeyDown={(e) => e.key === 'Enter' && e.target === e.currentTarget && actions.open()}
          data-testid="tile-open"
        >
          {body}
          <span className={`mt-auto text-sm font-semibold ${ok ? 'text-accent-purple' : 'text-muted-foreground'}`}>{t(ok ? 'printers.connect' : 'printers.unavailable')}</span>
        </div>
      )}
    </article>
  );
}
