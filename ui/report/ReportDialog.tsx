// The print report dialog: the form on the left, the live preview on the
// right, saving and printing through the backend.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogTitle } from '../kit';
import { isBackendAvailable } from '../framework';
import { printPrintReport, savePrintReport } from '../services/production/documents';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { fetchPreviewBytes } from '../services/recordings/usePreviewImage';
import { buildReportDoc, FIELD_LIMIT, NOTE_LIMIT, suggestedReportName } from './engine';
import { prepareReportImage } from './images';
import { reportDataOf, type ReportForm, type ReportImage, type ReportJob } from './model';
import { ReportPreview } from './ReportPreview';
import { readReportSettings, writeReportSettings } from './settings';

export interface ReportDialogProps {
  job: ReportJob;
  identity: { name: string | null; serial: string | null };
  thumbnail: Uint8Array | null;
  posterPath: string | null;
  onClose: () => void;
}

const FIELDS = ['executor', 'partNumber', 'partName', 'customer', 'orderNumber', 'quantity'] as const;
const INPUT = 'rounded-md border border-white/10 bg-white/5 px-3 py-2 text-sm outline-none focus:border-interactive/60';

type Status = { kind: 'none' } | { kind: 'info'; key: string } | { kind: 'failed' };

export function ReportDialog({ job, identity, thumbnail, posterPath, onClose }: ReportDialogProps) {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const [form, setForm] = useState<ReportForm>(() => readReportSettings(localStorage, job.jobId, i18n.language));
  const [model, setModel] = useState<ReportImage | null>(null);
  const [photo, setPhoto] = useState<ReportImage | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status>({ kind: 'none' });
  const [issuedAt] = useState(() => new Date());

  useEffect(() => {
    let current = true;
    void prepareReportImage(thumbnail).then((image) => current && setModel(image));
    if (posterPath) {
      void fetchPreviewBytes(client, posterPath, { urgent: true })
        .then(async (blob) => (blob ? prepareReportImage(new Uint8Array(await blob.arrayBuffer())) : null))
        .then((image) => current && setPhoto(image));
    }
    return () => {
      current = false;
    };
  }, [thumbnail, posterPath, client]);

  const doc = useMemo(
    () => buildReportDoc({ data: reportDataOf(job, identity), form, images: { model, photo }, issuedAt, t: i18n.getFixedT(form.lang) }),
    [job, identity, form, model, photo, issuedAt, i18n],
  );

  const change = (next: ReportForm) => {
    setForm(next);
    writeReportSettings(localStorage, job.jobId, next);
  };
  const run = async (action: 'save' | 'print') => {
    if (!isBackendAvailable()) {
      setStatus({ kind: 'info', key: 'report.needsApp' });
      return;
    }
    setBusy(true);
    setStatus({ kind: 'none' });
    try {
      if (action === 'save') {
        const path = await savePrintReport(doc, suggestedReportName(job.filename, job.jobId));
        if (path) setStatus({ kind: 'info', key: 'report.saved' });
      } else {
        await printPrintReport(doc);
      }
    } catch (failure) {
      console.error('Print report failed', failure);
      setStatus({ kind: 'failed' });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="screen" aria-label={t('report.dialogTitle')} data-testid="report-dialog">
        <div className="flex h-full min-h-0 flex-col gap-4 p-6">
          <header>
            <DialogTitle className="text-lg">{t('report.dialogTitle')}</DialogTitle>
            <p className="text-sm text-muted-foreground">{job.filename}</p>
          </header>
          <div className="grid min-h-0 flex-1 gap-6 lg:grid-cols-[minmax(280px,380px)_1fr]">
            <div className="flex min-h-0 flex-col gap-3 overflow-y-auto pr-2">
              {FIELDS.map((field) => (
                <label key={field} className="flex flex-col gap-1 text-xs text-muted-foreground">
                  {t(`report.form.${field}`)}
                  <input
                    className={INPUT}
                    maxLength={FIELD_LIMIT}
                    value={form[field]}
                    onChange={(event) => change({ ...form, [field]: event.target.value })}
                    data-testid={`report-${field}`}
                  />
                </label>
              ))}
              <label className="flex flex-col gap-1 text-xs text-muted-foreground">
                {t('report.form.note')}
                <textarea
                  className={INPUT}
                  rows={4}
                  maxLength={NOTE_LIMIT}
                  value={form.note}
                  onChange={(event) => change({ ...form, note: event.target.value })}
                  data-testid="report-note"
                />
              </label>
              <div className="flex items-center gap-2 text-xs text-muted-foreground">
                {t('report.form.lang')}
                {(['ru', 'en'] as const).map((lang) => (
                  <Button
                    key={lang}
                    size="xs"
                    variant={form.lang === lang ? 'default' : 'outline'}
                    aria-pressed={form.lang === lang}
                    onClick={() => change({ ...form, lang })}
                    data-testid={`report-lang-${lang}`}
                  >
                    {lang.toUpperCase()}
                  </Button>
                ))}
              </div>
              <div className="flex gap-2 pt-2">
                <Button size="sm" variant="outline" disabled={busy} onClick={() => void run('print')} data-testid="report-print">
                  {t('report.print')}
                </Button>
                <Button size="sm" disabled={busy} onClick={() => void run('save')} data-testid="report-save">
                  {t('report.save')}
                </Button>
              </div>
              {status.kind !== 'none' && (
                <p className={cn('text-sm', status.kind === 'failed' && 'text-destructive')} role="status" data-testid="report-status">
                  {status.kind === 'failed' ? t('report.failed') : t(status.key)}
                </p>
              )}
            </div>
            <div className="min-h-0 overflow-y-auto rounded-md bg-white/5 p-4">
              <ReportPreview doc={doc} />
            </div>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
