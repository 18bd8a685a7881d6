// The dock's reading tiles: materials, the production order, the last job and
// recent files, the fault and the console.
import { Box } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { sameDay } from '../../kit/controls/calendar';
import type { PrinterRecord } from '../../services/printers/printerRecord';
import { fileTitle, jobStatusKey, type DockOrder, type DockSlot, type HistoryJob } from '../dockModel';
import type { ConsoleLine } from './useDockReads';
import { useThumbnail } from './useDockReads';

const clock = (seconds: number, language: string, withSeconds = false) =>
  new Date(seconds * 1000).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit', ...(withSeconds ? { second: '2-digit' } : {}) });

/** Hours and minutes for today, else day and month. */
const jobTime = (seconds: number, language: string) => {
  const at = new Date(seconds * 1000);
  return sameDay(at, new Date()) ? clock(seconds, language) : at.toLocaleDateString(language, { day: 'numeric', month: 'short' });
};

export function Caption({ children }: { children: string }) {
  return <span className="mb-2 block text-[11px] uppercase tracking-wide text-muted-foreground">{children}</span>;
}

export function MaterialTile({ slots, material, onSpool }: { slots: readonly DockSlot[]; material: string | null; onSpool: (code: string) => void }) {
  const { t } = useTranslation();
  return (
    <>
      <Caption>{t('workshop.dock.material')}</Caption>
      {slots.length === 0 ? (
        <span className="text-sm" data-testid="dock-material-text">
          {material ?? '—'}
        </span>
      ) : (
        <div className="grid grid-cols-2 gap-1.5">
          {slots.map((slot) => {
            const body = (
              <>
                <span
                  className="h-7 w-7 shrink-0 rounded-full"
                  style={
                    slot.material
                      ? { background: slot.color ?? 'var(--color-slot-unknown)', boxShadow: 'inset 0 0 0 5px rgba(0,0,0,0.35)' }
                      : { border: '2px solid rgba(255,255,255,0.25)' }
                  }
                />
                <span className="flex min-w-0 flex-col text-left leading-tight">
                  <span className="truncate text-xs">{slot.material || t('workshop.dock.empty')}</span>
                  <span className="text-[11px] text-muted-foreground tabular-nums">{slot.grams === null ? '—' : t('workshop.dock.grams', { value: Math.round(slot.grams) })}</span>
                </span>
              </>
            );
            const look = `flex items-center gap-2 rounded-xl p-1.5 ${slot.active ? 'bg-white/10 ring-1 ring-accent-purple/60' : 'bg-black/20'}`;
            return slot.spoolCode ? (
              <button
                key={slot.key}
                className={`${look} hover:bg-white/[0.12]`}
                onClick={() => onSpool(slot.spoolCode!)}
                data-testid={`dock-spool-${slot.key}`}
                data-active={slot.active}
              >
                {body}
              </button>
            ) : (
              <div key={slot.key} className={look} data-testid={`dock-spool-${slot.key}`} data-active={slot.active}>
                {body}
              </div>
            );
          })}
        </div>
      )}
    </>
  );
}

export function OrderTile({ order }: { order: DockOrder }) {
  const { t } = useTranslation();
  const share = order.done === null ? 0 : Math.min(1, order.done / order.quantity);
  return (
    <>
      <Caption>{t('workshop.dock.order')}</Caption>
      <span className="block truncate text-sm font-medium" data-testid="dock-order-name">
        {order.name}
      </span>
      <span className="text-xs text-muted-foreground" data-testid="dock-order-line">
        {t('workshop.dock.partOf', { seq: order.seq, total: order.quantity })}
        {order.done !== null && ` · ${t('workshop.dock.doneOf', { done: order.done })}`}
      </span>
      <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10">
        <div className="h-full rounded-full bg-success transition-[width] duration-500" style={{ width: `${share * 100}%` }} />
      </div>
    </>
  );
}

function Thumbnail({ record, token, filename, enabled, size }: { record: PrinterRecord | null; token: string | null; filename: string; enabled: boolean; size: number }) {
  const url = useThumbnail(record, token, filename, enabled);
  return (
    <span className="flex shrink-0 items-center justify-center overflow-hidden rounded-lg bg-black/30" style={{ width: size, height: size }}>
      {url ? <img src={url} alt="" className="h-full w-full object-contain" /> : <Box className="h-1/2 w-1/2 text-white/25" />}
    </span>
  );
}

export function LastJobTile({ job, record, token, enabled }: { job: HistoryJob; record: PrinterRecord | null; token: string | null; enabled: boolean }) {
  const { t, i18n } = useTranslation();
  const status = jobStatusKey(job.status);
  const line = [status ? t(status) : null, job.endedAt !== null ? jobTime(job.endedAt, i18n.language) : null].filter(Boolean).join(' · ');
  return (
    <div className="flex items-center gap-3">
      <Thumbnail record={record} token={token} filename={job.filename} enabled={enabled} size={72} />
      <div className="flex min-w-0 flex-col">
        <span className="text-[11px] uppercase tracking-wide text-muted-foreground">{t('workshop.dock.lastJob')}</span>
        <span className="truncate text-sm" data-testid="dock-last-title">
          {fileTitle(job.filename)}
        </span>
        <span
          className={`text-xs ${job.status === 'completed' ? 'text-emerald-300' : job.status === 'cancelled' ? 'text-amber-200' : 'text-red-300'}`}
          data-testid="dock-last-line"
        >
          {line || '—'}
        </span>
      </div>
    </div>
  );
}

interface FilesTileProps {
  files: readonly HistoryJob[];
  record: PrinterRecord | null;
  token: string | null;
  enabled: boolean;
  armedFile: string | null;
  canStart: boolean;
  onPress: (filename: string) => void;
  onAll: () => void;
}

export function FilesTile({ files, record, token, enabled, armedFile, canStart, onPress, onAll }: FilesTileProps) {
  const { t } = useTranslation();
  return (
    <>
      <div className="mb-2 flex items-center justify-between">
        <span className="text-[11px] uppercase tracking-wide text-muted-foreground">{t('workshop.dock.recentFiles')}</span>
        <button className="text-xs text-accent-purple hover:underline" onClick={onAll} data-testid="dock-all-files">
          {t('workshop.dock.allFiles')}
        </button>
      </div>
      <div className="grid grid-cols-3 gap-1.5">
        {files.map((file) => {
          const armed = armedFile === file.filename;
          return (
            <button
              key={file.filename}
              disabled={!canStart}
              className={`flex min-w-0 flex-col items-center gap-1 rounded-xl p-1.5 text-[11px] disabled:opacity-50 ${armed ? 'bg-red-500/40 text-white' : 'bg-black/20 hover:bg-white/[0.08]'}`}
              onClick={() => onPress(file.filename)}
              data-testid={`dock-file-${fileTitle(file.filename)}`}
            >
              <Thumbnail record={record} token={token} filename={file.filename} enabled={enabled} size={56} />
              <span className="w-full truncate text-center">{armed ? t('workshop.dock.startConfirm') : fileTitle(file.filename)}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}

export function FaultTile({ message, percent, layer, title }: { message: string | null; percent: number | null; layer: number | null; title: string | null }) {
  const { t } = useTranslation();
  const line = [percent !== null ? t('workshop.dock.stoppedAt', { percent }) : null, layer !== null ? t('workshop.dock.stoppedLayer', { layer }) : null, title].filter(Boolean);
  return (
    <>
      <span className="block text-sm text-accent-rose" data-testid="dock-fault-message">
        {message ?? '—'}
      </span>
      {line.length > 0 && <span className="mt-1 block text-xs text-muted-foreground">{line.join(' · ')}</span>}
    </>
  );
}

export function ConsoleTile({ lines }: { lines: readonly ConsoleLine[] | null }) {
  const { t, i18n } = useTranslation();
  return (
    <>
      <Caption>{t('workshop.dock.console')}</Caption>
      {!lines?.length ? (
        <span className="text-sm text-muted-foreground">—</span>
      ) : (
        <ol className="flex flex-col gap-0.5 font-mono text-[11px]" data-testid="dock-console">
          {lines.map((line, i) => (
            <li key={i} className={`flex gap-2 ${line.isError ? 'text-accent-rose' : 'text-white/80'}`}>
              <span className="shrink-0 text-muted-foreground">{clock(line.time, i18n.language, true)}</span>
              <span className="min-w-0 break-words">{line.message}</span>
            </li>
          ))}
        </ol>
      )}
    </>
  );
}
