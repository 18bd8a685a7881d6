// The Inventory tab: spools grouped by material, their cards, low-stock
// thresholds, and the receiving panels.
import { X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usePrinterContext } from '../services/printers';
import { Alert, Button, cn, Input } from '../kit';
import { logger } from '../framework/logger';
import { hubPrinters } from '../services/production/catalog';
import { httpStatusOf, Unavailable } from '../services/hub/errors';
import * as inv from '../services/production/inventoryApi';
import {
  DEFAULT_FILTER,
  distinctLocations,
  distinctMaterials,
  filterSpools,
  FILTER_STATES,
  gramsFromReading,
  groupByMaterial,
  listState,
  lowStock,
  parseServerTime,
  remainingFraction,
  LOW_FRACTION,
  type SpoolFilter,
} from '../services/production/inventoryRules';
import { spoolLabel } from './labelSheet';
import { CloseButton, ColourDot, NoticeView, Panel, SELECT_CLASS, useMass } from './parts';
import { PrintLabelsButton } from './PrintLabelsButton';
import { BatchForm, InvoiceImport } from './Receiving';
import { formatSpoolCode, formatSpoolNumber, spoolNumber } from '../services/production/spoolNumber';
import { spoolLook } from '../services/printers/spoolLook';
import { SpoolPicture } from './SpoolPicture';
import { checkThresholds, rowsOf, type ThresholdRow } from './thresholds';
import { inventoryWriteNotice, type Notice } from '../services/production/writeErrors';

type InventoryView = { kind: 'loading' } | { kind: 'forbidden' } | { kind: 'unavailable' } | { kind: 'ready'; spools: inv.Spool[]; thresholds: inv.Threshold[] | null };

export function useInventory(token: string) {
  const [view, setView] = useState<InventoryView>({ kind: 'loading' });
  const fold = (next: InventoryView) =>
    setView((current) => {
      if (next.kind === 'unavailable' && current.kind === 'ready') {
        logger.warn('[inventory] склад недоступен, показываем прежние данные');
        return current;
      }
      if (next.kind === 'ready' && next.thresholds === null && current.kind === 'ready') return { ...next, thresholds: current.thresholds };
      return next;
    });
  const reload = useCallback(async () => {
    const [spools, thresholds] = await Promise.all([
      inv.listSpools(token).catch((error: unknown) => error),
      inv.listThresholds(token).catch((error: unknown) => {
        logger.warn('[inventory] пороги не прочитались:', error);
        return Unavailable;
      }),
    ]);
    if (spools === Unavailable) return fold({ kind: 'unavailable' });
    if (!Array.isArray(spools)) {
      logger.warn('[inventory] склад не прочитался:', spools);
      return fold({ kind: httpStatusOf(spools) === 403 ? 'forbidden' : 'unavailable' });
    }
    fold({ kind: 'ready', spools, thresholds: thresholds === Unavailable ? null : thresholds });
  }, [token]);
  const putSpools = (list: inv.Spool[]) =>
    setView((current) => {
      if (current.kind !== 'ready') return current;
      const codes = new Set(list.map((s) => s.code));
      const kept = current.spools.map((s) => (codes.has(s.code) ? list.find((x) => x.code === s.code)! : s));
      const added = list.filter((s) => !current.spools.some((x) => x.code === s.code));
      return { ...current, spools: [...kept, ...added] };
    });
  const putThresholds = (thresholds: inv.Threshold[]) => setView((current) => (current.kind === 'ready' ? { ...current, thresholds } : current));
  const reloadThresholds = async () => {
    try {
      const answer = await inv.listThresholds(token);
      if (answer !== Unavailable) putThresholds(answer);
    } catch (error) {
      logger.warn('[inventory] пороги не прочитались:', error);
    }
  };
  return { view, reload, putSpool: (spool: inv.Spool) => putSpools([spool]), putSpools, putThresholds, reloadThresholds };
}

type OpenPanel = { kind: 'none' | 'thresholds' | 'invoice' | 'batch' } | { kind: 'spool'; code: string };

const NO_SPOOLS: inv.Spool[] = [];

export function InventoryTab({ token, openSpool }: { token: string; openSpool?: string }) {
  const { t, i18n } = useTranslation();
  const mass = useMass();
  const { printers } = usePrinterContext();
  const inventory = useInventory(token);
  const [panel, setPanel] = useState<OpenPanel>(openSpool ? { kind: 'spool', code: openSpool } : { kind: 'none' });
  const [filter, setFilter] = useState<SpoolFilter>(DEFAULT_FILTER);
  const [notice, setNotice] = useState<Notice>(null);
  const [thresholdsReading, setThresholdsReading] = useState(false);
  const firstShow = useRef(true);

  const { reload } = inventory;
  useEffect(() => {
    void reload();
  }, [reload]);

  const view = inventory.view;
  const spools = view.kind === 'ready' ? view.spools : NO_SPOOLS;
  const shown = useMemo(() => filterSpools(spools, filter), [spools, filter]);
  const places = useMemo(() => distinctLocations(spools), [spools]);
  const materials = useMemo(() => distinctMaterials(spools), [spools]);
  const printerNames = useMemo(() => new Map(hubPrinters(printers).map((p) => [p.id, p.name])), [printers]);
  useEffect(() => {
    if (view.kind === 'ready') firstShow.current = false;
  }, [view.kind]);

  if (view.kind === 'loading') return <p>{t('production.loading')}</p>;
  if (view.kind === 'forbidden') return <p data-testid="inventory-no-company">{t('production.noCompany')}</p>;
  if (view.kind === 'unavailable')
    return (
      <div className="flex flex-col items-start gap-3" data-testid="inventory-unavailable">
        <p>{t('production.inventory.unavailable')}</p>
        <Button size="sm" variant="tint-purple" onClick={() => void inventory.reload()}>
          {t('production.retry')}
        </Button>
      </div>
    );

  const low = view.thresholds ? lowStock(spools, view.thresholds) : [];
  const state = listState(spools, shown);
  const open = (kind: 'thresholds' | 'invoice' | 'batch') => {
    setNotice(null);
    setPanel({ kind });
  };
  const openSpoolCard = panel.kind === 'spool' ? spools.find((s) => s.code === panel.code) : undefined;
  const nameOf = (deviceId: number) => printerNames.get(deviceId) ?? `#${deviceId}`;
  let index = 0;

  return (
    <div className="flex flex-col gap-4" data-testid="inventory-tab">
      <NoticeView notice={notice} testId="inventory-notice" />
      {low.length > 0 && (
        <Alert variant="warning" data-testid="low-stock">
          <div className="font-semibold">{t('production.inventory.low.title')}</div>
          {low.map((row) => (
            <div key={row.material}>{t('production.inventory.low.line', { material: row.material, left: mass(row.remainingG), min: mass(row.minG) })}</div>
          ))}
        </Alert>
      )}
      {panel.kind === 'invoice' && <InvoiceImport token={token} places={places} onCreated={inventory.putSpools} onNotice={setNotice} onClose={() => setPanel({ kind: 'none' })} />}
      <Panel
        title={
          <span>
            {t('production.inventory.title')}{' '}
            <span className="ml-2 text-[13px] font-normal text-muted-foreground">{t('production.inventory.spools', { count: spools.length })}</span>
          </span>
        }
        actions={
          <>
            <Button size="xs" variant="ghost" onClick={() => open('thresholds')} data-testid="open-thresholds">
              {t('production.inventory.thresholdsButton')}
            </Button>
            <Button size="xs" variant="ghost" onClick={() => open('invoice')} data-testid="open-invoice">
              {t('production.inventory.invoiceButton')}
            </Button>
            <Button size="xs" variant="tint-purple" onClick={() => open('batch')} data-testid="open-batch">
              {t('production.inventory.batchButton')}
            </Button>
          </>
        }
      >
        <div className="mb-3 flex flex-wrap gap-2">
          <Input
            className="w-56"
            placeholder={t('production.inventory.search')}
            aria-label={t('production.inventory.search')}
            value={filter.query}
            onChange={(event) => setFilter({ ...filter, query: event.target.value })}
            data-testid="spool-search"
          />
          <select
            aria-label={t('production.inventory.state')}
            className={SELECT_CLASS}
            value={filter.state}
            onChange={(event) => setFilter({ ...filter, state: event.target.value as SpoolFilter['state'] })}
          >
            {FILTER_STATES.map((s) => (
              <option key={s} value={s}>
                {t(`production.inventory.states.${s}`)}
              </option>
            ))}
          </select>
          <select
            aria-label={t('production.inventory.anyMaterial')}
            className={SELECT_CLASS}
            value={filter.material}
            onChange={(event) => setFilter({ ...filter, material: event.target.value })}
          >
            <option value="">{t('production.inventory.anyMaterial')}</option>
            {materials.map((m) => (
              <option key={m}>{m}</option>
            ))}
          </select>
          {places.length > 0 && (
            <select
              aria-label={t('production.inventory.anyPlace')}
              className={SELECT_CLASS}
              value={filter.location}
              onChange={(event) => setFilter({ ...filter, location: event.target.value })}
            >
              <option value="">{t('production.inventory.anyPlace')}</option>
              {places.map((p) => (
                <option key={p}>{p}</option>
              ))}
            </select>
          )}
        </div>
        {state === 'empty' && <p className="text-muted-foreground">{t('production.inventory.empty')}</p>}
        {state === 'filtered' && (
          <div className="flex items-center gap-3">
            <span className="text-muted-foreground">{t('production.inventory.noMatch')}</span>
            <Button size="xs" variant="ghost" onClick={() => setFilter(DEFAULT_FILTER)}>
              {t('production.inventory.resetFilter')}
            </Button>
          </div>
        )}
        {state === 'ready' && (
          <div className="flex flex-wrap gap-6" data-testid="spool-groups">
            {groupByMaterial(shown).map((group) => (
              <section key={group.material} style={{ width: Math.min(group.spools.length * 178 + (group.spools.length - 1) * 10, 100000), maxWidth: '100%' }}>
                <header className="mb-2 flex items-baseline gap-2 border-b border-white/10 pb-1">
                  <span className="font-semibold">{group.material || '—'}</span>
                  <span className="text-[12px] text-muted-foreground">{t('production.inventory.groupLine', { count: group.spools.length, left: mass(group.gramsLeft) })}</span>
                </header>
                <div className="grid gap-[10px]" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(168px, 1fr))' }}>
                  {group.spools.map((spool) => {
                    const delay = firstShow.current && index < 24 ? Math.min(700, index * 45) : 0;
                    index += 1;
                    const pressed = panel.kind === 'spool' && panel.code === spool.code;
                    return (
                      <SpoolTile
                        key={spool.code}
                        spool={spool}
                        pressed={pressed}
                        delay={delay}
                        language={i18n.language}
                        nameOf={nameOf}
                        onToggle={() => setPanel(pressed ? { kind: 'none' } : { kind: 'spool', code: spool.code })}
                      />
                    );
                  })}
                </div>
              </section>
            ))}
          </div>
        )}
      </Panel>
      {panel.kind === 'thresholds' &&
        (view.thresholds === null ? (
          <Panel title={t('production.inventory.thresholds.title')} data-testid="thresholds-failed">
            <div className="flex items-center gap-3">
              <span>{t('production.inventory.thresholds.loadFailed')}</span>
              <Button
                size="xs"
                variant="tint-purple"
                disabled={thresholdsReading}
                onClick={() => {
                  setThresholdsReading(true);
                  void inventory.reloadThresholds().finally(() => setThresholdsReading(false));
                }}
              >
                {t('production.retry')}
              </Button>
            </div>
          </Panel>
        ) : (
          <ThresholdsEditor
            token={token}
            thresholds={view.thresholds}
            materials={materials}
            onSaved={inventory.putThresholds}
            onNotice={setNotice}
            onClose={() => setPanel({ kind: 'none' })}
          />
        ))}
      {panel.kind === 'batch' && <BatchForm token={token} places={places} onCreated={inventory.putSpools} onNotice={setNotice} onClose={() => setPanel({ kind: 'none' })} />}
      {openSpoolCard && (
        <SpoolCard
          key={openSpoolCard.code}
          token={token}
          spool={openSpoolCard}
          places={places}
          nameOf={nameOf}
          onChanged={inventory.putSpool}
          onNotice={setNotice}
          onClose={() => setPanel({ kind: 'none' })}
        />
      )}
    </div>
  );
}

function StateBadge({ spool, nameOf }: { spool: inv.Spool; nameOf: (id: number) => string }) {
  const { t } = useTranslation();
  let text: string | null = null;
  if (spool.state === 'written_off') text = t('production.inventory.badge.written_off');
  else if (spool.binding) {
    text =
      spool.binding.device_id === null
        ? t('production.inventory.badge.deleted')
        : t('production.inventory.badge.slot', { printer: nameOf(spool.binding.device_id), slot: spool.binding.slot_id });
  } else if (spool.state === 'loaded') text = t('production.inventory.badge.loaded');
  else if (spool.depleted) text = t('production.inventory.badge.depleted');
  return text ? <span className="rounded-full bg-white/10 px-2 py-0.5 text-[11px]">{text}</span> : null;
}

function SpoolTile({
  spool,
  pressed,
  delay,
  language,
  nameOf,
  onToggle,
}: {
  spool: inv.Spool;
  pressed: boolean;
  delay: number;
  language: string;
  nameOf: (id: number) => string;
  onToggle: () => void;
}) {
  const { t } = useTranslation();
  const mass = useMass();
  const look = spoolLook(spool);
  const n = spoolNumber(spool);
  const fraction = remainingFraction(spool);
  return (
    <button
      type="button"
      aria-pressed={pressed}
      className={cn(
        'relative flex flex-col items-center gap-1 rounded-[14px] border p-2 text-center text-[12px]',
        pressed ? 'border-accent-purple bg-accent-purple/10' : 'border-white/10 bg-white/[0.03]',
      )}
      onClick={onToggle}
      data-testid="spool-tile"
      data-code={spool.code}
    >
      <span className="flex w-full justify-between">
        <span className="font-semibold">{n !== null ? formatSpoolNumber(n) : ''}</span>
        <span className={cn(look.isLow && 'text-accent-amber')}>{new Intl.NumberFormat(language, { style: 'percent' }).format(look.isEmpty ? 0 : fraction)}</span>
      </span>
      {!look.isEmpty && <span className="absolute inset-x-6 top-10 h-20 rounded-full opacity-30 blur-2xl" style={{ background: look.color ?? 'var(--color-spool-edge)' }} />}
      <SpoolPicture look={look} delayMs={delay} label={`${spool.manufacturer} ${spool.name}`} size={120} />
      <span className="font-semibold">
        {spool.manufacturer} {spool.name}
      </span>
      <span aria-label={t('production.inventory.leftOf', { left: mass(spool.remaining_g), total: mass(spool.net_weight_g) })}>{mass(spool.remaining_g)}</span>
      <span className="font-mono text-muted-foreground">{formatSpoolCode(spool.code)}</span>
      {spool.color_name && <span className="text-muted-foreground">{spool.color_name}</span>}
      <StateBadge spool={spool} nameOf={nameOf} />
      {spool.location && <span className="text-muted-foreground">{spool.location}</span>}
    </button>
  );
}

const EVENT_KEYS = ['received', 'loaded', 'unloaded', 'consumed', 'adjusted', 'written_off'];

function SpoolCard({
  token,
  spool,
  places,
  nameOf,
  onChanged,
  onNotice,
  onClose,
}: {
  token: string;
  spool: inv.Spool;
  places: string[];
  nameOf: (id: number) => string;
  onChanged: (spool: inv.Spool) => void;
  onNotice: (notice: Notice) => void;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const mass = useMass();
  const root = useRef<HTMLDivElement>(null);
  const [events, setEvents] = useState<inv.SpoolEvent[] | null>(null);
  const [historyFailed, setHistoryFailed] = useState(false);
  const [historyDone, setHistoryDone] = useState(false);
  const [busy, setBusy] = useState(false);
  const [place, setPlace] = useState(spool.location ?? '');
  const [reading, setReading] = useState('');
  const [weightError, setWeightError] = useState(false);
  const [writingOff, setWritingOff] = useState(false);

  const readHistory = useCallback(async () => {
    try {
      setEvents((await inv.getSpool(token, spool.code)).events);
      setHistoryFailed(false);
    } catch (error) {
      logger.warn('[inventory] журнал катушки не прочитался:', error);
      setEvents((current) => {
        if (current === null) setHistoryFailed(true);
        return current;
      });
    } finally {
      setHistoryDone(true);
    }
  }, [token, spool.code]);

  useEffect(() => {
    root.current?.scrollIntoView?.({ block: 'nearest' });
    void readHistory();
  }, [readHistory]);

  const write = async (run: () => Promise<inv.Spool>) => {
    onNotice(null);
    setBusy(true);
    try {
      onChanged(await run());
      await readHistory();
      return true;
    } catch (error) {
      logger.warn('[inventory] запись катушки отказана:', error);
      onNotice(inventoryWriteNotice(error, t, 'spool'));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const known = spool.spool_weight_g !== null && spool.spool_weight_g !== undefined;
  const previewGrams = reading.trim() === '' ? null : gramsFromReading(reading, spool.spool_weight_g);
  const look = spoolLook(previewGrams === null ? spool : { ...spool, remaining_g: previewGrams, depleted: previewGrams === 0 });
  const received = events?.find((e) => e.kind === 'received' && e.occurred_at);
  const receivedOn = received?.occurred_at ? new Date(`${received.occurred_at.slice(0, 10)}T00:00:00`).toLocaleDateString(i18n.language, { dateStyle: 'short' }) : null;
  const n = spoolNumber(spool);
  const row = (label: string, value: string) => (
    <div className="flex justify-between border-b border-white/5 py-1 text-[13px]">
      <span className="text-muted-foreground">{label}</span>
      <span>{value}</span>
    </div>
  );
  const eventTime = (event: inv.SpoolEvent) => {
    if (!event.occurred_at) return '';
    if (event.kind === 'received') return new Date(`${event.occurred_at.slice(0, 10)}T00:00:00`).toLocaleDateString(i18n.language, { dateStyle: 'short' });
    const time = parseServerTime(event.occurred_at);
    return time ? time.toLocaleString(i18n.language, { dateStyle: 'short', timeStyle: 'short' }) : '';
  };

  return (
    <div ref={root}>
      <Panel
        data-testid="spool-card"
        title={
          <span className="flex items-center gap-2">
            <ColourDot colour={spool.color_hex} />
            {spool.manufacturer} {spool.name}
            <span className="font-mono text-[13px] text-muted-foreground">
              {n !== null ? `${formatSpoolNumber(n)} · ` : ''}
              {formatSpoolCode(spool.code)}
            </span>
          </span>
        }
        actions={<CloseButton label={t('production.inventory.card.close')} onClose={onClose} />}
      >
        <div className="grid gap-4 md:grid-cols-[220px_minmax(0,1fr)]">
          <div className="flex flex-col items-center gap-2">
            <SpoolPicture look={look} label={`${spool.manufacturer} ${spool.name}`} size={200} />
            <StateBadge spool={spool} nameOf={nameOf} />
            <span className="text-[13px]">{t('production.inventory.leftOf', { left: mass(spool.remaining_g), total: mass(spool.net_weight_g) })}</span>
            <div className="h-1.5 w-full overflow-hidden rounded-full bg-white/10">
              <span
                className="block h-full"
                style={{
                  width: `${remainingFraction(spool) * 100}%`,
                  background: remainingFraction(spool) <= LOW_FRACTION ? 'var(--color-accent-amber)' : 'var(--color-spool-edge)',
                }}
              />
            </div>
          </div>
          <div className="flex flex-col gap-3">
            <div>
              {row(t('production.inventory.card.material'), spool.color_name ? `${spool.material} · ${spool.color_name}` : spool.material)}
              {row(t('production.inventory.card.emptySpool'), known ? mass(spool.spool_weight_g as number) : '—')}
              {row(t('production.inventory.card.density'), t('production.inventory.card.densityValue', { value: spool.density ?? '—' }))}
              {row(t('production.inventory.card.diameter'), t('production.inventory.card.diameterValue', { value: spool.diameter ?? '—' }))}
              {typeof spool.unit_price === 'number' &&
                row(t('production.inventory.card.price'), `${new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 2 }).format(spool.unit_price)} ${spool.currency ?? ''}`)}
            </div>
            {spool.binding && spool.state !== 'written_off' && (
              <div className="flex flex-col gap-2 text-[13px]">
                <p>
                  {spool.binding.device_id === null
                    ? t('production.inventory.card.deletedMachine')
                    : t('production.inventory.card.loadedIn', { printer: nameOf(spool.binding.device_id), slot: spool.binding.slot_id })}
                </p>
                <Button
                  size="xs"
                  variant="tint-amber"
                  className="self-start"
                  disabled={busy}
                  onClick={() => void write(() => inv.unbindSpool(token, spool.code))}
                  data-testid="take-off"
                >
                  {t('production.inventory.card.takeOff')}
                </Button>
                <p className="text-muted-foreground">
                  {t(spool.binding.system === 'qidi_box' ? 'production.inventory.card.qidiHint' : 'production.inventory.card.consumptionHint')}
                </p>
              </div>
            )}
            {spool.state !== 'written_off' && (
              <div className="flex flex-col gap-3">
                <div className="flex flex-wrap items-end gap-2">
                  <Input
                    label={t('production.inventory.card.place')}
                    list="spool-places"
                    maxLength={128}
                    value={place}
                    onChange={(event) => setPlace(event.target.value)}
                    data-testid="spool-place"
                  />
                  <datalist id="spool-places">
                    {places.map((p) => (
                      <option key={p} value={p} />
                    ))}
                  </datalist>
                  <Button
                    size="sm"
                    disabled={busy || place.trim() === (spool.location ?? '')}
                    onClick={() => void write(() => inv.setSpoolLocation(token, spool.code, place.trim() === '' ? null : place.trim()))}
                    data-testid="save-place"
                  >
                    {t('production.inventory.card.savePlace')}
                  </Button>
                </div>
                <div className="flex flex-wrap items-end gap-2">
                  <Input
                    label={t(known ? 'production.inventory.card.scale' : 'production.inventory.card.left')}
                    inputMode="decimal"
                    value={reading}
                    error={weightError ? t('production.inventory.card.enterWeight') : undefined}
                    onChange={(event) => {
                      setReading(event.target.value);
                      setWeightError(false);
                    }}
                    data-testid="spool-weight"
                  />
                  <Button
                    size="sm"
                    disabled={busy}
                    data-testid="record-weight"
                    onClick={async () => {
                      const grams = gramsFromReading(reading, spool.spool_weight_g);
                      if (grams === null) return setWeightError(true);
                      if (await write(() => inv.recordSpoolEvent(token, spool.code, 'adjusted', grams))) setReading('');
                    }}
                  >
                    {t('production.inventory.card.recordWeight')}
                  </Button>
                </div>
                {known && <p className="text-[12px] text-muted-foreground">{t('production.inventory.card.scaleHint', { weight: mass(spool.spool_weight_g as number) })}</p>}
                <div className="flex flex-wrap gap-2">
                  {writingOff ? (
                    <>
                      <Button
                        size="sm"
                        variant="destructive"
                        disabled={busy}
                        data-testid="write-off-confirm"
                        onClick={() => void write(() => inv.recordSpoolEvent(token, spool.code, 'written_off', Math.max(0, spool.remaining_g)))}
                      >
                        {t('production.inventory.card.writeOffConfirm')}
                      </Button>
                      <Button size="sm" variant="ghost" onClick={() => setWritingOff(false)}>
                        {t('production.inventory.card.keep')}
                      </Button>
                    </>
                  ) : (
                    <Button size="sm" variant="tint-rose" disabled={busy} onClick={() => setWritingOff(true)} data-testid="write-off">
                      {t('production.inventory.card.writeOff')}
                    </Button>
                  )}
                </div>
              </div>
            )}
            {historyDone && (
              <PrintLabelsButton labels={[spoolLabel(spool, { mass, receivedOn: historyFailed ? null : receivedOn })]} text={t('production.inventory.labels.printOne')} />
            )}
            <div>
              <h4 className="mb-1 font-semibold">{t('production.inventory.card.history')}</h4>
              {historyFailed && <p className="text-accent-rose">{t('production.inventory.card.historyFailed')}</p>}
              <ul className="flex flex-col gap-1 text-[13px]" data-testid="spool-history">
                {[...(events ?? [])].reverse().map((event, i) => (
                  <li key={i} className="flex flex-wrap gap-2">
                    <span>{EVENT_KEYS.includes(event.kind) ? t(`production.inventory.card.events.${event.kind}`) : event.kind}</span>
                    {typeof event.grams === 'number' && <span className="text-muted-foreground">{mass(event.grams)}</span>}
                    {event.device_id !== null && event.slot_id !== null && (
                      <span className="text-muted-foreground">{t('production.inventory.badge.slot', { printer: nameOf(event.device_id), slot: event.slot_id })}</span>
                    )}
                    <span className="ml-auto text-muted-foreground">{eventTime(event)}</span>
                  </li>
                ))}
              </ul>
            </div>
          </div>
        </div>
      </Panel>
    </div>
  );
}

function ThresholdsEditor({
  token,
  thresholds,
  materials,
  onSaved,
  onNotice,
  onClose,
}: {
  token: string;
  thresholds: inv.Threshold[];
  materials: string[];
  onSaved: (list: inv.Threshold[]) => void;
  onNotice: (notice: Notice) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<ThresholdRow[]>(() => rowsOf(thresholds));
  const [problem, setProblem] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const edit = (change: (rows: ThresholdRow[]) => ThresholdRow[]) => {
    setRows(change);
    setSaved(false);
  };
  const save = async () => {
    const checked = checkThresholds(rows);
    if (!checked.ok) {
      const key = { material: 'rowMaterial', threshold: 'rowThreshold', duplicate: 'rowDuplicate' }[checked.problem];
      setProblem(t(`production.inventory.thresholds.${key}`, { row: checked.row }));
      return;
    }
    setProblem(null);
    setSaving(true);
    try {
      const stored = await inv.saveThresholds(token, checked.thresholds);
      onSaved(stored);
      setRows(rowsOf(stored));
      setSaved(true);
    } catch (error) {
      logger.warn('[inventory] пороги не сохранены:', error);
      onNotice(inventoryWriteNotice(error, t, 'company'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Panel title={t('production.inventory.thresholds.title')} data-testid="thresholds-editor" actions={<CloseButton label={t('common.close')} onClose={onClose} />}>
      <p className="mb-2 text-[13px] text-muted-foreground">{t('production.inventory.thresholds.hint')}</p>
      {rows.length === 0 && <p className="text-[13px] text-muted-foreground">{t('production.inventory.thresholds.none')}</p>}
      <datalist id="threshold-materials">
        {materials.map((m) => (
          <option key={m} value={m} />
        ))}
      </datalist>
      <div className="flex flex-col gap-2">
        {rows.map((row, i) => (
          <div key={i} className="flex flex-wrap items-end gap-2" data-testid="threshold-row">
            <Input
              label={t('production.inventory.thresholds.material')}
              list="threshold-materials"
              maxLength={64}
              value={row.material}
              onChange={(event) => edit((list) => list.map((r, j) => (j === i ? { ...r, material: event.target.value } : r)))}
            />
            <Input
              label={t('production.inventory.thresholds.kg')}
              inputMode="decimal"
              value={row.minKg}
              onChange={(event) => edit((list) => list.map((r, j) => (j === i ? { ...r, minKg: event.target.value } : r)))}
            />
            <Button size="icon-sm" variant="ghost" aria-label={t('production.inventory.thresholds.remove')} onClick={() => edit((list) => list.filter((_, j) => j !== i))}>
              <X size={14} />
            </Button>
          </div>
        ))}
      </div>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <Button size="sm" variant="ghost" onClick={() => edit((list) => [...list, { material: '', minKg: '' }])} data-testid="add-threshold">
          {t('production.inventory.thresholds.add')}
        </Button>
        <Button size="sm" disabled={saving} onClick={() => void save()} data-testid="save-thresholds">
          {t('production.inventory.thresholds.save')}
        </Button>
        {problem && (
          <span className="text-[13px] text-accent-rose" data-testid="threshold-problem">
            {problem}
          </span>
        )}
        {saved && (
          <span className="text-[13px] text-accent-emerald" data-testid="thresholds-saved">
            {t('production.inventory.thresholds.saved')}
          </span>
        )}
      </div>
    </Panel>
  );
}
