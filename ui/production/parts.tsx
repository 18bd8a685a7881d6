// Small pieces the production tabs share: notices, count bars, the priority
// stepper, the cost table, the task list and mass texts.
import { Minus, Plus, X } from 'lucide-react';
import { useEffect, useReducer, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { Alert, Button, cn, formatNumber } from '../kit';
import { costWithoutWeight } from '../services/production/filamentCost';
import { isAttemptLimit } from '../services/production/fleetFigures';
import { formatMass } from '../services/production/inventoryRules';
import { PriorityDraft } from './priorityDraft';
import { PRIORITY_MAX, PRIORITY_MIN, type Cost, type Counts, type Task } from '../services/production/productionApi';
import type { Notice } from '../services/production/writeErrors';
import { PICKER } from '../styles/palette';

const COLOUR_FIELD_START = PICKER.midGrey;

/** Native select boxes in the dark look of the kit's fields. */
export const SELECT_CLASS = 'h-10 rounded-[10px] border border-white/15 bg-menu-surface px-2 text-[13px] text-foreground [color-scheme:dark]';

export function NoticeView({ notice, testId = 'production-notice' }: { notice: Notice; testId?: string }) {
  if (!notice) return null;
  return (
    <Alert variant={notice.tone === 'error' ? 'destructive' : 'warning'} data-testid={testId}>
      {notice.text}
    </Alert>
  );
}

/** A read that found nothing to show yet, with "Try again". */
export function UnavailableRetry({ text, onRetry, testId }: { text: string; onRetry: () => void; testId: string }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-start gap-3" data-testid={testId}>
      <p>{text}</p>
      <Button size="sm" variant="tint-purple" onClick={onRetry}>
        {t('production.retry')}
      </Button>
    </div>
  );
}

export function Skeleton({ lines = 3 }: { lines?: number }) {
  return (
    <div className="flex flex-col gap-3" data-testid="production-skeleton">
      {Array.from({ length: lines }, (_, i) => (
        <div key={i} className="h-16 animate-pulse rounded-[12px] bg-white/5" />
      ))}
    </div>
  );
}

export function Panel({
  title,
  actions,
  children,
  className,
  ...rest
}: {
  title?: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
  className?: string;
  'data-testid'?: string;
}) {
  return (
    <section className={cn('rounded-[16px] border border-white/10 bg-white/[0.03] p-4', className)} {...rest}>
      {(title || actions) && (
        <header className="mb-3 flex flex-wrap items-center justify-between gap-2">
          {title && <h3 className="text-[15px] font-semibold">{title}</h3>}
          {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}

export const FLEET_COLOURS = {
  printing: 'var(--color-accent-purple)',
  awaiting_removal: 'var(--color-accent-amber)',
  idle: 'rgba(255,255,255,0.45)',
  attention: 'var(--color-accent-rose)',
  offline: 'rgba(255,255,255,0.3)',
  outside: 'rgba(255,255,255,0.2)',
  done: 'var(--color-accent-emerald)',
  leased: 'var(--color-accent-purple)',
  queued: 'rgba(255,255,255,0.15)',
  blocked: 'var(--color-accent-rose)',
} as const;

export interface Segment {
  value: number;
  colour: string;
}

export function SegmentedBar({ segments, label, thickness = 6 }: { segments: Segment[]; label: string; thickness?: number }) {
  const shown = segments.filter((s) => s.value > 0);
  const sum = shown.reduce((total, s) => total + s.value, 0);
  return (
    <div role="img" aria-label={label} className="flex w-full overflow-hidden rounded-full bg-white/5" style={{ height: thickness }}>
      {shown.map((s, i) => (
        <span key={i} style={{ width: `${(s.value / sum) * 100}%`, background: s.colour }} />
      ))}
    </div>
  );
}

export const countSegments = (counts: Counts): Segment[] => [
  { value: counts.done, colour: FLEET_COLOURS.done },
  { value: counts.leased, colour: FLEET_COLOURS.leased },
  { value: counts.queued, colour: FLEET_COLOURS.queued },
  { value: counts.blocked, colour: FLEET_COLOURS.blocked },
];

export function ProgressBar({ progress, colour }: { progress: number; colour: string }) {
  const pct = Math.round(Math.min(1, Math.max(0, progress)) * 100);
  return (
    <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} className="h-1.5 w-full overflow-hidden rounded-full bg-white/5">
      <span className="block h-full" style={{ width: `${pct}%`, background: colour }} />
    </div>
  );
}

export function ColourDot({ colour, size = 10 }: { colour: string | null | undefined; size?: number }) {
  return (
    <span
      className="inline-block shrink-0 rounded-full border border-white/20"
      style={{ width: size, height: size, background: colour ?? 'linear-gradient(135deg,var(--color-spool-core),var(--color-spool-edge))' }}
    />
  );
}

/** A priority with raise and lower buttons; the write waits until the clicks stop for a second. */
export function PriorityStepper({ value, busy, onWrite, label }: { value: number; busy: boolean; onWrite: (value: number) => Promise<unknown>; label: string }) {
  const { t } = useTranslation();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const write = useRef(onWrite);
  write.current = onWrite;
  const draft = useRef<PriorityDraft | null>(null);
  if (!draft.current) draft.current = new PriorityDraft(value, (v) => write.current(v), redraw);
  draft.current.setValue(value);
  useEffect(() => {
    const current = draft.current;
    return () => void current?.commit();
  }, []);
  const shown = draft.current.shown;
  return (
    <span className="inline-flex items-center gap-1" data-testid="priority-stepper" aria-label={label}>
      <Button size="icon-xs" variant="ghost" aria-label={t('production.fleet.queue.lower')} disabled={busy || shown <= PRIORITY_MIN} onClick={() => draft.current?.step(-1)}>
        <Minus size={14} />
      </Button>
      <span className="min-w-[2.5ch] text-center font-mono text-[13px]" data-testid="priority-value">
        {shown}
      </span>
      <Button size="icon-xs" variant="ghost" aria-label={t('production.fleet.queue.raise')} disabled={busy || shown >= PRIORITY_MAX} onClick={() => draft.current?.step(1)}>
        <Plus size={14} />
      </Button>
    </span>
  );
}

export function useMass(): (grams: number) => string {
  const { t, i18n } = useTranslation();
  return (grams) => {
    const mass = formatMass(grams, i18n.language);
    return t(mass.unit === 'kg' ? 'production.inventory.kilograms' : 'production.inventory.grams', { value: mass.value });
  };
}

export function CostTable({ cost, currency }: { cost: Cost; currency: string | null }) {
  const { t, i18n } = useTranslation();
  const noWeight = costWithoutWeight(cost.total.attempts, cost.unmeasured_attempts);
  const money = (value: number | null, attempts: number, total: boolean) => {
    if (noWeight && (attempts > 0 || total)) return total && cost.total.cost !== null ? t('production.costNoWeight') : attempts > 0 ? '—' : '—';
    if (value === null) return '—';
    const amount = formatNumber(value, 2, i18n.language);
    return currency ? `${amount} ${currency}` : amount;
  };
  const rows = [
    ['good', 'text-accent-emerald', cost.good],
    ['scrap', 'text-accent-rose', cost.scrap],
    ['rework', 'text-accent-amber', cost.rework],
    ['total', 'font-semibold', cost.total],
  ] as const;
  return (
    <div data-testid="cost-table" className="text-[13px]">
      <div className="hidden grid-cols-4 gap-2 border-b border-white/10 pb-1 text-muted-foreground sm:grid">
        <span>{t('production.cost.result')}</span>
        <span>{t('production.cost.attempts')}</span>
        <span>{t('production.cost.grams')}</span>
        <span>{t('production.cost.cost')}</span>
      </div>
      {rows.map(([key, tone, line]) => (
        <div key={key} className="grid grid-cols-2 gap-2 py-1 sm:grid-cols-4">
          <span className={tone}>{t(`production.cost.${key}`)}</span>
          <span>{line.attempts}</span>
          <span>{Math.round(line.grams)}</span>
          <span>{money(line.cost, line.attempts, key === 'total')}</span>
        </div>
      ))}
      {cost.total.cost === null && <p className="mt-2 text-muted-foreground">{t('production.cost.noPrice')}</p>}
      {cost.unmeasured_attempts > 0 && <p className="mt-1 text-muted-foreground">{t('production.cost.unmeasured', { count: cost.unmeasured_attempts })}</p>}
    </div>
  );
}

const STATUS_TONE: Record<string, string> = {
  queued: 'text-muted-foreground',
  leased: 'text-accent-blue',
  done: 'text-accent-emerald',
  blocked: 'text-accent-rose',
  cancelled: 'text-muted-foreground',
};

export function TaskList({ tasks, printerName, partLink }: { tasks: Task[]; printerName: (deviceId: number) => string; partLink?: (task: Task) => string }) {
  const { t } = useTranslation();
  return (
    <ul className="flex flex-col gap-1 text-[13px]" data-testid="task-list">
      {tasks.map((task) => (
        <li key={task.task_id} className="flex flex-wrap items-center gap-3 rounded-[8px] bg-white/[0.03] px-3 py-1.5" data-testid="task-row">
          {partLink ? (
            <Link to={partLink(task)} aria-label={t('production.task.openPart', { seq: task.seq })} className="font-mono text-accent-purple hover:underline">
              #{task.seq}
            </Link>
          ) : (
            <span className="font-mono">#{task.seq}</span>
          )}
          <span className={STATUS_TONE[task.status] ?? ''}>{STATUS_TONE[task.status] ? t(`production.task.status.${task.status}`) : task.status}</span>
          <span className="text-muted-foreground">{t('production.task.attempts', { made: task.attempts_made, limit: task.attempt_limit })}</span>
          <span className="ml-auto">
            {task.blocked_reason ? (
              <span className="rounded-full bg-accent-rose/15 px-2 py-0.5 text-accent-rose">
                {isAttemptLimit(task.blocked_reason) ? t('production.fleet.doNow.attemptsUsedUp') : task.blocked_reason}
              </span>
            ) : task.status === 'leased' && task.leased_by_device_id !== null ? (
              printerName(task.leased_by_device_id)
            ) : null}
          </span>
        </li>
      ))}
    </ul>
  );
}

export function CloseButton({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <Button size="icon-xs" variant="ghost" aria-label={label} onClick={onClose}>
      <X size={14} />
    </Button>
  );
}

/** A colour that may be unset: a dashed "set" button, or the picker (from mid grey) with a clear button. */
export function ColourField({ value, disabled, onChange }: { value: string; disabled: boolean; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  if (value === '')
    return (
      <button
        type="button"
        aria-label={t('production.bed.setColour')}
        disabled={disabled}
        className="rounded-[8px] border border-dashed border-white/30 px-2 py-1 text-[12px]"
        onClick={() => onChange(COLOUR_FIELD_START)}
      >
        {t('production.bed.set')}
      </button>
    );
  return (
    <span className="inline-flex items-center gap-1">
      <input
        type="color"
        aria-label={t('production.bed.setColour')}
        disabled={disabled}
        value={/^#[0-9a-fA-F]{6}$/.test(value.trim()) ? value.trim() : COLOUR_FIELD_START}
        onChange={(event) => onChange(event.target.value.toUpperCase())}
      />
      <Button size="icon-xs" variant="ghost" aria-label={t('production.bed.clearColour')} disabled={disabled} onClick={() => onChange('')}>
        <X size={12} />
      </Button>
    </span>
  );
}
