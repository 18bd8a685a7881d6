// A compact view of one control-level printer's state: connection badge,
// activity, temperatures and the current job.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Badge, Button } from '../kit';
import { minutesSince, OFFLINE_REFRESH_MS, remainingParts, temperatureText } from './readings';
import type { PrinterState } from '../services/printers/bambu/types';

export interface BambuReadingsProps {
  state: PrinterState | null;
  onGuide?: () => void;
}

const nowSec = () => Math.floor(Date.now() / 1000);

function ProgressBar({ value }: { value: number }) {
  const share = Math.min(1, Math.max(0, value));
  return (
    <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(share * 100)} className="h-1.5 w-full overflow-hidden rounded-full bg-white/10">
      <div className="h-full rounded-full bg-primary" style={{ width: `${share * 100}%` }} />
    </div>
  );
}

export default function BambuReadings({ state, onGuide }: BambuReadingsProps) {
  const { t } = useTranslation();
  const offline = state?.connection === 'offline';
  const [now, setNow] = useState(nowSec);
  useEffect(() => {
    if (!offline) return;
    setNow(nowSec());
    const timer = setInterval(() => setNow(nowSec()), OFFLINE_REFRESH_MS);
    return () => clearInterval(timer);
  }, [offline]);

  if (!state)
    return (
      <p role="status" className="text-[13px] text-muted-foreground">
        {t('bambu.state.connecting')}
      </p>
    );

  const minutes = minutesSince(state.observed_at, offline ? now : nowSec());
  const temps = (['nozzle', 'bed', 'chamber'] as const).flatMap((key) => {
    const temp = state.temps[key];
    return temp ? [{ key, temp }] : [];
  });
  const job = state.job;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <Badge variant={state.connection === 'online' ? 'default' : 'secondary'} data-connection={state.connection}>
          {t(`bambu.state.${state.connection}`, { minutes })}
        </Badge>
        {onGuide && (state.connection === 'unauthorized' || state.connection === 'developer_mode_off') && (
          <Button variant="link" size="xs" onClick={onGuide}>
            {t('bambu.guide.open')}
          </Button>
        )}
      </div>
      <div data-testid="bambu-readings-body" className="flex flex-col gap-2" style={{ opacity: offline ? 0.6 : 1 }}>
        <p className="text-[14px] font-semibold">{t(`bambu.state.${state.activity}`)}</p>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-[13px]">
          {temps.map(({ key, temp }) => (
            <div key={key} className="contents">
              <dt className="text-muted-foreground">{t(`bambu.state.${key}`)}</dt>
              <dd>{temperatureText(temp)}</dd>
            </div>
          ))}
        </dl>
        {job && (
          <div className="flex flex-col gap-1 text-[13px]">
            <div className="flex justify-between gap-2">
              <span className="truncate">{job.name}</span>
              <span>{job.progress}%</span>
            </div>
            <ProgressBar value={job.progress / 100} />
            {job.layer && <span className="text-muted-foreground">{t('bambu.state.layer', { current: job.layer.current, total: job.layer.total })}</span>}
            {job.remaining_sec !== undefined && <span className="text-muted-foreground">{t('bambu.state.remaining', remainingParts(job.remaining_sec))}</span>}
          </div>
        )}
      </div>
    </div>
  );
}
