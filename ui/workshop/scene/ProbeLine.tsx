// The floor probe line: the last reading, or the hint before the first.
import { useTranslation } from 'react-i18next';
import type { ProbeReading } from './SceneInput';

/** Ends before the look switch, which moves left of the dock while the dock is open. */
export function ProbeLine({ reading, docked }: { reading: ProbeReading | null; docked: boolean }) {
  const { t } = useTranslation();
  return (
    <div
      className={`workshop-probe pointer-events-none absolute bottom-5 left-[352px] truncate font-mono text-xs text-muted-foreground ${docked ? 'right-[568px]' : 'right-[168px]'}`}
      data-testid="workshop-probe"
    >
      {reading ? t('workshop.probe.value', { ...reading }) : t('workshop.probe.hint')}
    </div>
  );
}
