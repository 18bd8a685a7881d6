// The "today" panel: print hours, grams, clean runs and the hourly chart.
import { useTranslation } from 'react-i18next';
import { barPercent, type TodayResult } from './todayStats';

/** `yielded`: an open ring menu takes the stage, its search box where the panel stands. */
export function TodayPanel({ today, yielded = false }: { today: TodayResult | null; yielded?: boolean }) {
  const { t } = useTranslation();
  const hour = new Date().getHours();
  const hasHours = !!today && today.hours > 0;
  return (
    <section
      className={
        `workshop-today pointer-events-auto absolute ${yielded ? 'workshop-today-yielded' : ''} bottom-5 left-5 w-[318px] ` +
        `rounded-2xl border border-white/10 bg-workshop-panel/90 p-4 text-xs`
      }
      data-testid="today-panel"
    >
      <header className="flex items-baseline justify-between">
        <h3 className="font-display text-sm">{t('workshop.today.title')}</h3>
        {today?.load != null && (
          <span className="text-muted-foreground" data-testid="today-load">
            {t('workshop.today.load', { percent: Math.round(today.load * 100) })}
          </span>
        )}
      </header>
      <div className="mt-3 grid grid-cols-3 gap-2">
        <div>
          <b className="block text-base" data-testid="today-hours">
            {today ? t('workshop.today.hours', { value: today.hours }) : '—'}
          </b>
          <span className="text-muted-foreground">{t('workshop.today.hoursCaption')}</span>
        </div>
        <div>
          <b className="block text-base" data-testid="today-grams">
            {today?.grams != null ? t('workshop.today.grams', { value: today.grams }) : '—'}
          </b>
          <span className="text-muted-foreground">{t('workshop.today.gramsCaption')}</span>
        </div>
        <div>
          <b className="block text-base" data-testid="today-runs">
            {today && today.total > 0 ? t('workshop.today.runs', { ok: today.ok, total: today.total }) : '—'}
          </b>
          <span className="text-muted-foreground">{t('workshop.today.runsCaption')}</span>
        </div>
      </div>
      <div className="mt-3 flex h-[34px] items-end gap-[2px]" role="img" aria-label={t('workshop.today.hourlyLabel')}>
        {hasHours ? (
          today!.buckets.map((hours, h) => (
            <span key={h} className={`flex-1 rounded-sm ${h === hour ? 'bg-accent-purple' : 'bg-accent-purple/35'}`} style={{ height: `${barPercent(hours, today!.printers)}%` }} />
          ))
        ) : (
          <span className="m-auto text-muted-foreground">—</span>
        )}
      </div>
      {today && today.answered < today.asked && <p className="mt-2 text-muted-foreground">{t('workshop.today.partial', { answered: today.answered, asked: today.asked })}</p>}
    </section>
  );
}
