// Saves the labels of some spools as an A4 label sheet PDF.
import { Loader2, Printer } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn } from '../kit';
import { API_BASE_URL } from '../services/hub/config';
import { logger } from '../framework/logger';
import { buildLabelSheet, labelSheetFileName, saveLabelSheet, type Label } from './labelSheet';

type Status = 'sheet' | 'saved' | 'needsApp' | 'failed';

export function PrintLabelsButton({ labels, text }: { labels: Label[]; text: string }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status>('sheet');
  const run = async () => {
    setBusy(true);
    try {
      const answer = await saveLabelSheet(buildLabelSheet(labels, API_BASE_URL), labelSheetFileName(new Date()));
      setStatus(answer === 'saved' ? 'saved' : answer === 'needs-app' ? 'needsApp' : 'sheet');
    } catch (error) {
      logger.warn('[inventory] этикетки не напечатались:', error);
      setStatus('failed');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-1" data-testid="print-labels">
      <Button size="sm" variant="tint-blue" className="self-start" disabled={busy || labels.length === 0} onClick={() => void run()} data-testid="print-labels-button">
        {busy ? <Loader2 size={14} className="mr-2 animate-spin" /> : <Printer size={14} className="mr-2" />}
        {text}
      </Button>
      <span className={cn('text-[12px]', status === 'failed' ? 'text-accent-rose' : 'text-muted-foreground')} data-testid="print-labels-status">
        {t(`production.inventory.labels.${status}`)}
      </span>
    </div>
  );
}
