// The floor probe line: the last reading, or the hint before the first.
import { useTranslation } from 'react-i18next';
import type { ProbeReading } from './SceneInput';

export function ProbeLine({ reading }: { reading: ProbeReading | null }) {
  const { t } = useTranslation();
  return (
    <div className="workshop-probe pointer-events-none absolute bottom-5 left-[352px] font-mono text-xs text-muted-foreground" data-testid="workshop-probe">
      {reading ? t('workshop.probe.value', { ...reading }) : t('workshop.probe.hint')}
    </div>
  );
}
