// The annotation panel beside the video: verdict, defects, note, context,
// saving, remembering printer defaults and the contribution export.
import { useTranslation } from 'react-i18next';
import { Alert, Badge, Button, cn, formatNumber } from '../kit';
import { CameraMap } from './CameraMap';
import { FIELD_CLASS } from './fieldClass';
import { DEFECT_KINDS, MAX_DEFECTS, TOLERANCE, VERDICTS, type Review } from '../services/recordings/review';
import { roundMs } from './timeline';
import type { Annotation } from './useAnnotation';
import type { MaterialHint } from '../services/recordings/material';

export interface AnnotationPanelProps {
  annotation: Annotation;
  material: MaterialHint | null;
  duration: number;
  position: number;
  overlayShown: boolean;
  onSeek: (time: number) => void;
  onSaveNext?: () => void;
}

const LIMIT_NOTE = 2000;
const LIMIT_CONTEXT = 128;

export function AnnotationPanel({ annotation, material, duration, position, overlayShown, onSeek, onSaveNext }: AnnotationPanelProps) {
  const { t, i18n } = useTranslation();
  const { state, edit, canSave, unchanged } = annotation;
  const { review, loaded, busy, selected } = state;
  const off = !loaded || busy;
  const shownText = (text: string) => (i18n.exists(text) ? t(text) : text);
  const setVerdict = (verdict: string) => edit((r) => ({ ...r, verdict, defects: verdict === 'defect' ? r.defects : [] }));
  const setDefect = (index: number, change: (defect: Review['defects'][number]) => Review['defects'][number]) =>
    edit((r) => ({ ...r, defects: r.defects.map((defect, i) => (i === index ? change(defect) : defect)) }));
  const removeDefect = (index: number) => edit((r) => ({ ...r, defects: r.defects.filter((_, i) => i !== index) }), { selected: null });
  const canAdd = !off && duration > 0 && position < duration && review.defects.length < MAX_DEFECTS;
  const materialNote = !state.fromStored && !state.typedMaterial && material && review.material === material.value;
  const exportable = state.consent && state.revision > 0 && !state.dirty && !busy;

  return (
    <aside className="flex h-full flex-col gap-4 overflow-y-auto border-l border-white/10 bg-overlay-surface p-4 text-sm" data-testid="annotation-panel" data-loaded={loaded}>
      <header>
        <h2 className="text-base font-semibold">{t('miravell.annotation')}</h2>
        <p className="text-xs text-muted-foreground">{t('miravell.timebase')}</p>
      </header>
      {state.error && (
        <Alert variant="destructive" data-testid="annotation-error">
          {shownText(state.error)}
        </Alert>
      )}
      {overlayShown && !review.defects.some((defect) => defect.point) && <p className="text-xs text-amber-300">{t('miravell.pointHint')}</p>}
      {duration > 0 && duration < 1 && <p className="text-xs text-amber-300">{t('miravell.shortVideo')}</p>}

      <div className="grid grid-cols-2 gap-2">
        {VERDICTS.map((verdict, index) => (
          <Button
            key={verdict}
            size="sm"
            variant={review.verdict === verdict ? 'default' : 'outline'}
            aria-pressed={review.verdict === verdict}
            disabled={off}
            onClick={() => setVerdict(verdict)}
            data-testid={`verdict-${verdict}`}
          >
            {t(`miravell.${verdict}`)} <span className="ml-1 opacity-60">{index + 1}</span>
          </Button>
        ))}
      </div>

      {review.verdict === 'defect' && (
        <div className="flex flex-col gap-2">
          {review.defects.map((defect, index) => {
            const inside = defect.point && defect.point.time >= defect.start - TOLERANCE && defect.point.time <= defect.end + TOLERANCE;
            return (
              <div
                key={index}
                className={cn('flex flex-col gap-1 rounded-md border p-2', index === selected ? 'border-interactive' : 'border-white/10')}
                onClick={() => annotation.setSelected(index)}
                onFocus={() => annotation.setSelected(index)}
                data-testid={`defect-${index + 1}`}
              >
                <div className="flex items-center gap-2">
                  <Badge>{index + 1}</Badge>
                  <select
                    aria-label={t('miravell.defectType')}
                    className={FIELD_CLASS}
                    disabled={off}
                    value={defect.kind}
                    onChange={(event) => setDefect(index, (d) => ({ ...d, kind: event.target.value }))}
                    data-testid={`defect-kind-${index + 1}`}
                  >
                    <option value="">{t('miravell.defectType')}</option>
                    {DEFECT_KINDS.map((kind) => (
                      <option key={kind} value={kind}>
                        {t(`miravell.types.${kind}`)}
                      </option>
                    ))}
                  </select>
                  <Button size="xs" variant="ghost" className="ml-auto" disabled={off} onClick={() => removeDefect(index)}>
                    {t('miravell.remove')}
                  </Button>
                </div>
                <div className="flex flex-wrap items-center gap-2 text-xs" data-testid={`defect-point-${index + 1}`}>
                  {defect.point ? (
                    <>
                      <span>{t(inside ? 'miravell.pointSet' : 'miravell.pointOutside', { time: formatNumber(defect.point.time, 2, i18n.language) })}</span>
                      <Button size="xs" variant="ghost" onClick={() => onSeek(defect.point!.time)}>
                        {t('miravell.pointShow')}
                      </Button>
                      <Button size="xs" variant="ghost" disabled={off} onClick={() => setDefect(index, ({ point: _point, ...rest }) => rest)}>
                        {t('miravell.pointRemove')}
                      </Button>
                    </>
                  ) : (
                    <span className="text-muted-foreground">{t('miravell.pointMissing')}</span>
                  )}
                </div>
                <div className="flex items-center gap-2 text-xs">
                  <span className="font-mono" data-testid={`defect-interval-${index + 1}`}>
                    {formatNumber(defect.start, 2, i18n.language)} → {formatNumber(defect.end, 2, i18n.language)} {t('miravell.second')}
                  </span>
                  <Button size="xs" variant="ghost" onClick={() => onSeek(defect.start)}>
                    {t('miravell.showStart')}
                  </Button>
                </div>
              </div>
            );
          })}
          <Button
            size="sm"
            variant="outline"
            disabled={!canAdd}
            onClick={() => edit((r) => ({ ...r, defects: [...r.defects, { start: roundMs(position), end: duration, kind: '' }] }), { selected: review.defects.length })}
          >
            {t('miravell.addDefect')}
          </Button>
          {!canSave && <p className="text-xs text-amber-300">{t('miravell.intervalHint')}</p>}
        </div>
      )}

      <label className="flex flex-col gap-1">
        <span className="text-xs text-muted-foreground">{t('miravell.note')}</span>
        <textarea
          className={FIELD_CLASS}
          rows={3}
          maxLength={LIMIT_NOTE}
          disabled={off}
          value={review.note}
          onChange={(event) => edit((r) => ({ ...r, note: event.target.value }))}
          data-testid="annotation-note"
        />
      </label>

      <details className="rounded-md border border-white/10 p-2">
        <summary className="cursor-pointer text-xs font-semibold">{t('miravell.context')}</summary>
        <div className="mt-2 flex flex-col gap-2">
          {annotation.hasPrinter && <p className="text-xs">{t('miravell.detectedPrinter', { name: annotation.printerName })}</p>}
          {(
            [
              ['printerModel', { typedModel: true }],
              ['material', { typedMaterial: true }],
              ['camera', {}],
            ] as const
          ).map(([field, typed]) => (
            <label key={field} className="flex flex-col gap-1">
              <span className="text-xs text-muted-foreground">{t(`miravell.${field}`)}</span>
              <input
                className={FIELD_CLASS}
                maxLength={LIMIT_CONTEXT}
                disabled={off}
                value={review[field]}
                onChange={(event) => edit((r) => ({ ...r, [field]: event.target.value }), typed)}
                data-testid={`context-${field}`}
              />
              {field === 'material' && materialNote && (
                <span className="text-[11px] text-muted-foreground">{t(material.source === 'metadata' ? 'miravell.materialFromMetadata' : 'miravell.materialFromFilename')}</span>
              )}
            </label>
          ))}
          <CameraMap value={review.cameraPosition} disabled={off} onChange={(value) => edit(({ cameraPosition: _old, ...r }) => (value ? { ...r, cameraPosition: value } : r))} />
          {annotation.hasPrinter ? (
            <>
              <Button size="xs" variant="outline" disabled={!state.profileOk || busy} onClick={() => void annotation.saveProfile()}>
                {t('miravell.savePrinterProfile')}
              </Button>
              <p className="text-[11px] text-muted-foreground">{t('miravell.profileHint')}</p>
            </>
          ) : (
            <p className="text-[11px] text-muted-foreground">{t('miravell.localProfileHint')}</p>
          )}
        </div>
      </details>

      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" disabled={!canSave || busy || unchanged} onClick={() => void annotation.save()} data-testid="annotation-save">
          {t('miravell.save')}
        </Button>
        {onSaveNext && (
          <Button size="sm" variant="outline" disabled={!canSave || busy} onClick={onSaveNext}>
            {t('miravell.saveNext')}
          </Button>
        )}
        <span className="text-xs text-muted-foreground" data-testid="annotation-dirty">
          {t(state.dirty ? 'miravell.draft' : 'miravell.local')} · Ctrl / ⌘ + Enter
        </span>
      </div>

      <div className="flex flex-col gap-2 rounded-md border border-white/10 p-2 text-xs">
        <strong>{t('miravell.helpTraining')}</strong>
        <p className="text-muted-foreground">{t('miravell.contributionHint')}</p>
        <label className="flex items-start gap-2">
          <input
            type="checkbox"
            checked={state.consent}
            disabled={state.revision === 0 || state.dirty || busy}
            onChange={(event) => annotation.setConsent(event.target.checked)}
            data-testid="annotation-consent"
          />
          <span>{t('miravell.consent')}</span>
        </label>
        <Button size="xs" variant="outline" disabled={!exportable} onClick={() => void annotation.exportContribution()} data-testid="annotation-export">
          {t('miravell.export')}
        </Button>
      </div>
      {state.status && (
        <p className="text-xs" role="status" data-testid="annotation-status">
          {shownText(state.status)}
        </p>
      )}
    </aside>
  );
}
