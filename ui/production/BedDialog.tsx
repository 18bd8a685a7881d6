// The bed-clear dialog: per printer the verdict on the part, the scrap
// reason and, without sensors, the loaded material; sent one printer at a time.
import { Loader2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input } from '../kit';
import { logger } from '../framework/logger';
import {
  bedClearRequest,
  bedFailure,
  bedProblem,
  MAX_SLOTS,
  newBedDraft,
  nextSlotId,
  SCRAP_REASONS,
  type BedDraft,
  type BedProblem,
  type BedTarget,
} from '../services/production/bedDraft';
import { ColourDot, ColourField, NoticeView } from './parts';
import { clearBed } from '../services/production/productionApi';
import type { Notice } from '../services/production/writeErrors';

export interface BedDialogProps {
  token: string;
  targets: BedTarget[];
  mode: 'bed' | 'material';
  bedGate: boolean;
  onCleared: () => void;
  onClose: () => void;
}

interface Row {
  target: BedTarget;
  draft: BedDraft;
  failure: Notice;
}

export function BedDialog({ token, targets, mode, bedGate, onCleared, onClose }: BedDialogProps) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<Row[]>(() => targets.map((target) => ({ target, draft: newBedDraft(target), failure: null })));
  const [tries, setTries] = useState(0);
  const [sending, setSending] = useState(false);
  const [accepted, setAccepted] = useState<string[]>([]);
  const noteFocus = useRef<Record<number, boolean>>({});
  const root = useRef<HTMLDivElement>(null);

  const update = (deviceId: number, change: (draft: BedDraft) => BedDraft) =>
    setRows((list) => list.map((row) => (row.target.deviceId === deviceId ? { ...row, draft: change(row.draft) } : row)));

  const problems = rows.map((row) => bedProblem(row.target, row.draft));
  const showProblems = tries > 0;

  const confirm = async () => {
    if (sending) return;
    setTries((n) => n + 1);
    if (problems.some((p) => p !== null)) {
      requestAnimationFrame(() => {
        const first = root.current?.querySelector<HTMLElement>('[data-invalid="true"]');
        first?.scrollIntoView({ block: 'center' });
        if (first instanceof HTMLInputElement || first instanceof HTMLTextAreaElement) first.focus();
      });
      return;
    }
    setSending(true);
    const cleared: string[] = [];
    const next: Row[] = [];
    for (const row of rows) {
      try {
        await clearBed(token, row.target.deviceId, bedClearRequest(row.target, row.draft));
        cleared.push(row.target.name);
      } catch (error) {
        logger.warn('[fleet] bed clear refused:', error);
        const failed = bedFailure(error, t);
        next.push({ ...row, failure: failed.notice, target: failed.needsSlots ? { ...row.target, needsSlots: true } : row.target });
      }
    }
    setSending(false);
    setRows(next);
    if (cleared.length > 0) onCleared();
    if (next.length === 0) onClose();
    else setAccepted((list) => [...list, ...cleared]);
  };

  const many = rows.length > 1;
  const title = many
    ? t(mode === 'bed' ? 'production.bed.titleMany' : 'production.bed.materialMany', { n: rows.length })
    : t(mode === 'bed' ? 'production.bed.titleOne' : 'production.bed.materialOne', { name: rows[0]?.target.name ?? '' });

  const summary = (() => {
    if (many) return t('production.bed.summaryReady', { ready: problems.filter((p) => p === null).length, total: rows.length });
    const [row] = rows;
    const problem = problems[0];
    if (!row) return '';
    if (problem && !showProblems) return t(`production.bed.prompt.${problem}`);
    if (row.target.pending && row.draft.verdict === 'good') return <span className="text-accent-emerald">{t('production.bed.good')}</span>;
    if (row.target.pending && row.draft.verdict === 'scrap' && row.draft.scrapReason)
      return <span className="text-accent-rose">{t('production.bed.summaryScrap', { reason: t(`production.bed.reasons.${row.draft.scrapReason}`) })}</span>;
    return '';
  })();

  return (
    <Dialog open onOpenChange={(open) => !open && !sending && onClose()}>
      <DialogContent
        size="xl"
        aria-label={title}
        data-testid="bed-dialog"
        onEscapeKeyDown={(event) => sending && event.preventDefault()}
        onPointerDownOutside={(event) => sending && event.preventDefault()}
        className={cn('max-h-[90vh] overflow-y-auto', sending && '[&>button:last-child]:hidden')}
      >
        <div ref={root} className="flex flex-col gap-4">
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription>{mode === 'material' ? t('production.bed.materialMode') : t(bedGate ? 'production.bed.gated' : 'production.bed.plain')}</DialogDescription>
          </DialogHeader>
          {accepted.length > 0 && (
            <p className="rounded-[10px] bg-accent-emerald/10 p-3 text-[13px]" data-testid="bed-partial">
              {t('production.bed.partial', { names: accepted.join(', ') })}
            </p>
          )}
          {rows.map((row, index) => (
            <BedRow
              key={row.target.deviceId}
              row={row}
              framed={many}
              problem={showProblems ? problems[index] : null}
              disabled={sending}
              focusNote={noteFocus.current}
              onChange={(change) => update(row.target.deviceId, change)}
            />
          ))}
        </div>
        <DialogFooter className="mt-4 flex items-center justify-between gap-3">
          <span className="mr-auto text-[13px]" data-testid="bed-summary">
            {summary}
          </span>
          <Button variant="ghost" size="sm" disabled={sending} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button key={sending ? 'sending' : 'ready'} size="sm" disabled={sending} onClick={() => void confirm()} data-testid="bed-submit">
            {sending ? (
              <>
                <Loader2 size={14} className="mr-2 animate-spin" />
                {t('production.bed.sending')}
              </>
            ) : (
              t(mode === 'bed' ? 'production.bed.submit' : 'production.bed.saveMaterial')
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function BedRow({
  row,
  framed,
  problem,
  disabled,
  focusNote,
  onChange,
}: {
  row: Row;
  framed: boolean;
  problem: BedProblem | null;
  disabled: boolean;
  focusNote: Record<number, boolean>;
  onChange: (change: (draft: BedDraft) => BedDraft) => void;
}) {
  const { t } = useTranslation();
  const { target, draft } = row;
  const pending = target.pending;
  const sensorMaterials = (target.sensorSlots ?? []).filter((s) => s.material_type);
  const nothing = !pending && !target.needsSlots && !target.sensorSlots;
  const problemText = (kind: BedProblem) =>
    problem === kind ? (
      <p className="text-[12px] text-accent-rose" data-invalid="true">
        {t(`production.bed.problem.${kind}`)}
      </p>
    ) : null;
  return (
    <div className={cn('flex flex-col gap-3', framed && 'rounded-[14px] border border-white/10 p-3')} data-testid="bed-row">
      {framed && <div className="font-semibold">{target.name}</div>}
      {pending && (
        <div className="text-[13px]">
          <span className="text-muted-foreground">{t('production.bed.onBed')}: </span>
          {pending.order_name}
          {pending.order_quantity > 1 && ` · ${t('production.bed.partOf', { seq: pending.seq, qty: pending.order_quantity })}`}
        </div>
      )}
      {!target.needsSlots && target.sensorSlots && (
        <div className="flex flex-wrap items-center gap-2 text-[13px]">
          <span className="text-muted-foreground">{t('production.bed.material')}:</span>
          {sensorMaterials.length > 0 ? (
            <>
              {sensorMaterials.map((slot, i) => (
                <span key={i} className="inline-flex items-center gap-1">
                  <ColourDot colour={slot.color} /> {slot.material_type}
                </span>
              ))}
              <span className="text-muted-foreground">{t('production.bed.fromSensors')}</span>
            </>
          ) : (
            <span>{t('production.bed.sensorsEmpty')}</span>
          )}
        </div>
      )}
      {pending && (
        <div className="flex flex-col gap-2">
          <span className="text-[13px]">{t('production.bed.isGood')}</span>
          <div className="flex gap-2" data-invalid={problem === 'verdict' ? 'true' : undefined}>
            <Choices
              options={['good', 'scrap'] as const}
              chosen={draft.verdict}
              disabled={disabled}
              label={(verdict) => t(`production.bed.${verdict}`)}
              onChoose={(verdict) => onChange((d) => ({ ...d, verdict }))}
            />
          </div>
          {problemText('verdict')}
          {draft.verdict === 'scrap' && (
            <>
              <span className="text-[13px]">{t('production.bed.whatWrong')}</span>
              <div className="flex flex-wrap gap-2">
                <Choices
                  options={SCRAP_REASONS}
                  chosen={draft.scrapReason}
                  disabled={disabled}
                  label={(reason) => t(`production.bed.reasons.${reason}`)}
                  onChoose={(reason) => {
                    if (reason === 'other') focusNote[target.deviceId] = true;
                    onChange((d) => ({ ...d, scrapReason: reason }));
                  }}
                />
              </div>
              {problemText('scrapReason')}
              {draft.scrapReason === 'other' && (
                <>
                  <textarea
                    aria-label={t('production.bed.describe')}
                    placeholder={t('production.bed.describe')}
                    maxLength={512}
                    disabled={disabled}
                    data-invalid={problem === 'scrapNote' ? 'true' : undefined}
                    ref={(node) => {
                      if (node && focusNote[target.deviceId]) {
                        focusNote[target.deviceId] = false;
                        node.focus();
                      }
                    }}
                    className="min-h-[64px] rounded-[10px] border border-white/15 bg-white/5 p-2 text-[13px]"
                    value={draft.scrapNote}
                    onChange={(event) => onChange((d) => ({ ...d, scrapNote: event.target.value }))}
                  />
                  {problemText('scrapNote')}
                </>
              )}
            </>
          )}
        </div>
      )}
      {target.needsSlots && (
        <div className="flex flex-col gap-2">
          <span className="text-[13px]">{t('production.bed.whatLoaded')}</span>
          <span className="text-[12px] text-muted-foreground">{t(target.declaredSlots?.length ? 'production.bed.declaredHint' : 'production.bed.noSensors')}</span>
          {draft.slots.map((slot, i) => {
            const n = slot.slot;
            const invalidMaterial = problem === 'material' && !/^.{1,32}$/.test(slot.materialType.trim());
            return (
              <div key={i} className="flex flex-wrap items-center gap-2" data-testid="bed-slot">
                <span className="w-16 text-[13px]">{t('production.bed.slot', { n })}</span>
                <Input
                  aria-label={t('production.bed.slotMaterial', { n })}
                  placeholder={t('production.bed.materialPlaceholder')}
                  maxLength={32}
                  disabled={disabled}
                  data-invalid={invalidMaterial ? 'true' : undefined}
                  error={invalidMaterial ? t('production.bed.problem.material') : undefined}
                  value={slot.materialType}
                  onChange={(event) => onChange((d) => ({ ...d, slots: d.slots.map((s, j) => (j === i ? { ...s, materialType: event.target.value } : s)) }))}
                />
                <ColourField
                  value={slot.color}
                  disabled={disabled}
                  onChange={(color) => onChange((d) => ({ ...d, slots: d.slots.map((s, j) => (j === i ? { ...s, color } : s)) }))}
                />
                {draft.slots.length > 1 && (
                  <Button size="xs" variant="ghost" disabled={disabled} onClick={() => onChange((d) => ({ ...d, slots: d.slots.filter((_, j) => j !== i) }))}>
                    {t('production.bed.removeSlot', { n })}
                  </Button>
                )}
              </div>
            );
          })}
          {problem === 'color' && problemText('color')}
          <Button
            size="xs"
            variant="ghost"
            className="self-start"
            disabled={disabled || draft.slots.length >= MAX_SLOTS}
            onClick={() => onChange((d) => ({ ...d, slots: [...d.slots, { slot: nextSlotId(d.slots), materialType: '', color: '' }] }))}
          >
            {t('production.bed.addSlot')}
          </Button>
        </div>
      )}
      {nothing && <p className="text-[13px] text-muted-foreground">{t('production.bed.nothing')}</p>}
      <NoticeView notice={row.failure} testId="bed-failure" />
    </div>
  );
}

/** One toggle button per option; the chosen one is pressed. */
function Choices<T extends string>({
  options,
  chosen,
  disabled,
  label,
  onChoose,
}: {
  options: readonly T[];
  chosen: T | null;
  disabled: boolean;
  label: (option: T) => string;
  onChoose: (option: T) => void;
}) {
  return (
    <>
      {options.map((option) => (
        <button
          key={option}
          type="button"
          aria-pressed={chosen === option}
          disabled={disabled}
          className={cn('rounded-[10px] border px-3 py-1.5 text-[13px]', chosen === option ? 'border-accent-purple bg-accent-purple/20' : 'border-white/15 bg-white/5')}
          onClick={() => onChoose(option)}
        >
          {label(option)}
        </button>
      ))}
    </>
  );
}
