// One part of an order: its latest attempt, its file, every attempt with the
// machine's result and the person's verdict, and its cost over all attempts.
import { ArrowLeft } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useParams } from 'react-router-dom';
import { useAuth } from '../services/session/AuthProvider';
import { usePrinterContext } from '../services/printers';
import { describePrinterModel } from '../services/printers/catalog';
import { usePrinterCatalog } from '../services/printers/PrinterCatalogProvider';
import { logger } from '../framework/logger';
import { parseProductionQuery, productionUrl } from '../services/production/routes';
import { costWithoutWeight } from '../services/production/filamentCost';
import { fleetEtaLabel, nameByDeviceId } from '../services/printers/fleetModel';
import { httpStatusOf } from '../services/hub/errors';
import { ColourDot, Panel, Skeleton, UnavailableRetry } from './parts';
import { getPartPage, type Attempt, type PartPageData, type Slot } from '../services/production/productionApi';
import { formatNumber } from '../kit';

type PartView = { kind: 'loading' } | { kind: 'ready'; page: PartPageData } | { kind: 'not_found' | 'forbidden' | 'unavailable' };

const timeOf = (attempt: Attempt) => {
  const time = Date.parse(attempt.started_at ?? attempt.created_at ?? '');
  return Number.isNaN(time) ? 0 : time;
};

/** Attempts newest first; on equal times the later one in the list comes first. */
export function attemptsNewestFirst(attempts: Attempt[]): Attempt[] {
  return attempts
    .map((attempt, index) => ({ attempt, index }))
    .sort((a, b) => timeOf(b.attempt) - timeOf(a.attempt) || b.index - a.index)
    .map(({ attempt }) => attempt);
}

/** The snapshot slot of the order's material, else the only slot. */
export function attemptMaterial(attempt: Attempt, material: string): Slot | null {
  const slots = attempt.slot_snapshot?.slots ?? [];
  return slots.find((slot) => slot.material_type === material) ?? (slots.length === 1 ? slots[0] : null);
}

export function PartPage() {
  const { t, i18n } = useTranslation();
  const { taskId = '' } = useParams();
  const { search } = useLocation();
  const { authToken: token } = useAuth();
  const { printers } = usePrinterContext();
  const catalog = usePrinterCatalog().index;
  const [view, setView] = useState<PartView>({ kind: 'loading' });
  const link = parseProductionQuery(search);

  const read = useCallback(async () => {
    if (!token) return;
    setView({ kind: 'loading' });
    try {
      setView({ kind: 'ready', page: await getPartPage(token, taskId) });
    } catch (error) {
      logger.warn('[part] деталь не прочиталась:', error);
      const status = httpStatusOf(error);
      setView({ kind: status === 400 || status === 404 ? 'not_found' : status === 403 ? 'forbidden' : 'unavailable' });
    }
  }, [token, taskId]);

  useEffect(() => {
    void read();
  }, [read]);

  const unknown = t('production.part.unknown');
  const when = (iso: string | null | undefined) => {
    const time = Date.parse(iso ?? '');
    return Number.isNaN(time) ? unknown : new Date(time).toLocaleString(i18n.language, { dateStyle: 'short', timeStyle: 'short' });
  };
  const money = (value: number | null | undefined, currency: string | null | undefined) =>
    typeof value === 'number' ? `${formatNumber(value, 2, i18n.language)}${currency ? ` ${currency}` : ''}` : unknown;

  return (
    <section className="flex flex-1 flex-col gap-4 p-6" data-testid="part-page">
      <Link to={productionUrl(link)} className="inline-flex items-center gap-1 self-start text-accent-purple hover:underline" data-testid="part-back">
        <ArrowLeft size={16} /> {t('production.part.back')}
      </Link>
      {view.kind !== 'ready' && <h1 className="sr-only">{t('production.title')}</h1>}
      {view.kind === 'loading' && <Skeleton lines={3} />}
      {view.kind === 'not_found' && <p data-testid="part-not-found">{t('production.part.notFound')}</p>}
      {view.kind === 'forbidden' && <p data-testid="part-forbidden">{t('production.part.forbidden')}</p>}
      {view.kind === 'unavailable' && <UnavailableRetry text={t('production.part.unavailable')} onRetry={() => void read()} testId="part-unavailable" />}
      {view.kind === 'ready' &&
        (() => {
          const { task, order, file, cost, currency } = view.page;
          const attempts = attemptsNewestFirst(view.page.attempts);
          const latest = attempts[0];
          const noWeight = costWithoutWeight(cost.total.attempts, cost.unmeasured_attempts);
          const modelName = (key: string | null | undefined) => describePrinterModel({ source: 'cloud', printer_model_key: key }, catalog)?.modelName ?? unknown;
          const row = (label: string, value: ReactNode) => (
            <div className="flex justify-between gap-3 border-b border-white/5 py-1 text-[13px]">
              <span className="text-muted-foreground">{label}</span>
              <span className="text-right">{value}</span>
            </div>
          );
          const material = latest ? attemptMaterial(latest, order.material_type) : null;
          return (
            <>
              <header className="flex flex-wrap items-center gap-3">
                <h1 className="text-2xl font-semibold" data-testid="part-heading">
                  {t('production.part.heading', { order: order.name, seq: task.seq, qty: order.quantity })}
                </h1>
                <span className="rounded-full bg-white/10 px-2 text-[12px]">{t(`production.task.status.${task.status}`, { defaultValue: task.status })}</span>
              </header>
              <Panel title={t('production.part.cost')} data-testid="part-cost">
                <p className="text-xl">{noWeight ? t('production.costNoWeight') : cost.total.cost === null ? t('production.part.noPrice') : money(cost.total.cost, currency)}</p>
                {!noWeight && cost.total.cost !== null && cost.unmeasured_attempts > 0 && (
                  <p className="text-[13px] text-muted-foreground">{t('production.part.notCounted', { count: cost.unmeasured_attempts })}</p>
                )}
              </Panel>
              <div className="grid gap-4 lg:grid-cols-2">
                <Panel title={t('production.part.latest')} data-testid="part-latest">
                  {!latest ? (
                    <p className="text-muted-foreground">{t('production.part.noAttempts')}</p>
                  ) : (
                    <div>
                      {row(t('production.part.printer'), `${nameByDeviceId(printers, latest.device_id)} · ${modelName(latest.printer_model_key)}`)}
                      {row(t('production.part.started'), when(latest.started_at))}
                      {row(t('production.part.ended'), when(latest.ended_at))}
                      {row(t('production.part.duration'), typeof latest.duration_secs === 'number' ? fleetEtaLabel(latest.duration_secs, t) : unknown)}
                      {row(
                        t('production.part.plastic'),
                        typeof latest.grams === 'number' ? t('production.part.grams', { g: formatNumber(latest.grams, 1, i18n.language) }) : unknown,
                      )}
                      {row(
                        t('production.part.material'),
                        material ? (
                          <span className="inline-flex items-center gap-1">
                            <ColourDot colour={material.color} />
                            {material.material_type}
                            {material.spool_code ? t('production.part.spool', { code: material.spool_code }) : ''}
                          </span>
                        ) : (
                          unknown
                        ),
                      )}
                      {row(
                        t('production.part.materialSource'),
                        latest.slot_snapshot ? t(latest.slot_snapshot.material_source === 'operator' ? 'production.part.operator' : 'production.part.sensors') : unknown,
                      )}
                      {row(t('production.part.remaining'), t(latest.remaining_unchecked === false ? 'production.part.checked' : 'production.part.notChecked'))}
                      {row(t('production.part.attemptCost'), money(latest.cost, latest.currency ?? currency))}
                      {row(
                        t('production.part.regulation'),
                        latest.regulation_version !== null && latest.regulation_version !== undefined ? t('production.part.version', { v: latest.regulation_version }) : unknown,
                      )}
                    </div>
                  )}
                </Panel>
                <Panel title={t('production.part.file')} data-testid="part-file">
                  {row(t('production.part.name'), file?.filename ?? t('production.part.gone'))}
                  {row(t('production.part.hash'), `${order.gcode_hash.slice(0, 12)}…`)}
                  {row(t('production.part.layer'), typeof file?.layer_height_mm === 'number' ? t('production.part.mm', { v: file.layer_height_mm }) : unknown)}
                  {row(t('production.part.nozzle'), typeof file?.nozzle_mm === 'number' ? t('production.part.mm', { v: file.nozzle_mm }) : unknown)}
                  {row(t('production.part.model'), modelName(order.printer_model_key))}
                </Panel>
              </div>
              <Panel title={t('production.part.attempts', { n: attempts.length })} data-testid="part-attempts">
                <ul className="flex flex-col gap-2 text-[13px]">
                  {attempts.map((attempt) => (
                    <li key={attempt.attempt_id} className="flex flex-wrap items-center gap-2 rounded-[10px] bg-white/[0.03] p-2">
                      <span className="font-semibold">{nameByDeviceId(printers, attempt.device_id)}</span>
                      <span className="text-muted-foreground">{when(attempt.started_at ?? attempt.created_at)}</span>
                      <span className="rounded-full bg-white/10 px-2">{t(`production.part.machine.${attempt.result}`, { defaultValue: attempt.result })}</span>
                      <span>
                        {attempt.verdict
                          ? t('production.part.verdict', {
                              verdict: t(`production.part.verdicts.${attempt.verdict}`, { defaultValue: attempt.verdict }),
                              who: attempt.verdict_by_name || '—',
                            })
                          : t('production.part.noVerdict')}
                      </span>
                      {attempt.scrap_reason && (
                        <span className="rounded-full bg-accent-rose/15 px-2 text-accent-rose">
                          {t(`production.bed.reasons.${attempt.scrap_reason}`, { defaultValue: attempt.scrap_reason })}
                        </span>
                      )}
                      {attempt.slot_snapshot?.material_source === 'operator' && <span className="text-muted-foreground">{t('production.part.operator')}</span>}
                      {attempt.verdict_notes && <span className="w-full text-muted-foreground">{attempt.verdict_notes}</span>}
                    </li>
                  ))}
                </ul>
              </Panel>
            </>
          );
        })()}
    </section>
  );
}

export default PartPage;
