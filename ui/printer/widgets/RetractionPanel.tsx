// Klipper's firmware retraction, read and set.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Input } from '../../kit';
import { useKlipperObjects } from '../hooks/useKlipperObjects';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { RETRACTION_FIELDS, retractionInput, type RetractionField } from './auxiliary';
import { useCommandFeedback } from './useCommandFeedback';

const FIELDS: Record<RetractionField, { labelKey: string; unit: string; step: number }> = {
  retractLength: { labelKey: 'pp.retractLength', unit: 'mm', step: 0.05 },
  retractSpeed: { labelKey: 'pp.retractSpeed', unit: 'mm/s', step: 1 },
  unretractExtraLength: { labelKey: 'pp.unretractExtraLength', unit: 'mm', step: 0.05 },
  unretractSpeed: { labelKey: 'pp.unretractSpeed', unit: 'mm/s', step: 1 },
};
const EMPTY: Record<RetractionField, string> = { retractLength: '', retractSpeed: '', unretractExtraLength: '', unretractSpeed: '' };

export default function RetractionPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const objects = useKlipperObjects();
  const run = useCommandFeedback('retraction', 'pp.commandFailed.retraction');
  const [texts, setTexts] = useState(EMPTY);
  const available = objects === null ? null : objects.includes('firmware_retraction');

  const load = useCallback(async () => {
    const result = await client.getRetraction();
    if (result.success) setTexts(Object.fromEntries(RETRACTION_FIELDS.map((field) => [field, String(result.data[field])])) as Record<RetractionField, string>);
  }, [client]);
  useEffect(() => {
    if (available) void load();
  }, [available, load]);

  if (available === false)
    return (
      <div className="p-3 text-xs text-muted-foreground" data-testid="widget-retraction">
        {t('pp.firmwareRetractionUnavailable')}
      </div>
    );
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-retraction">
      <span className="text-sm font-medium">{t('pp.firmwareRetraction')}</span>
      <div className="grid grid-cols-2 gap-2">
        {RETRACTION_FIELDS.map((field) => (
          <label key={field} className="flex flex-col gap-1">
            <span className="text-muted-foreground">
              {t(FIELDS[field].labelKey)}, {FIELDS[field].unit}
            </span>
            <Input
              inputMode="decimal"
              step={FIELDS[field].step}
              value={texts[field]}
              disabled={!canControl}
              onChange={(event) => setTexts((current) => ({ ...current, [field]: event.target.value }))}
              data-testid={`retraction-${field}`}
            />
          </label>
        ))}
      </div>
      <Button
        size="xs"
        disabled={!canControl}
        data-testid="retraction-apply"
        onClick={() =>
          void run(async () => {
            const result = await client.setRetraction(retractionInput(texts));
            if (!result.success) throw new Error(result.error);
            await load();
          })
        }
      >
        {t('pp.apply')}
      </Button>
    </div>
  );
}
