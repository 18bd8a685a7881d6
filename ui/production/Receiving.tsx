// Receiving spools: a batch described in one form, or an invoice the hub
// reads into rows that are checked and imported one by one.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Button, cn, DayField, dayText, Input } from '../kit';
import { logger } from '../framework/logger';
import { applyCatalogEntry, bestDensity, densityGroups, findSimilar, formatDensity, listMakers, searchCatalog, type DensitySuggestion } from '../services/production/catalog';
import { httpStatusOf, serverMessageOf, Unavailable } from '../services/hub/errors';
import * as inv from '../services/production/inventoryApi';
import { batchProblems, checkBatch, emptyBatchDraft, type BatchDraft, type BatchField } from '../services/production/inventoryRules';
import { spoolLabel, type Label } from './labelSheet';
import { CloseButton, ColourDot, ColourField, Panel, useMass } from './parts';
import { PrintLabelsButton } from './PrintLabelsButton';
import { useFilamentCatalog } from '../services/production/filamentCatalog';
import { formatSpoolCode } from '../services/production/spoolNumber';
import { inventoryWriteNotice, type Notice } from '../services/production/writeErrors';

export const CURRENCY_KEY = 'kelvora.inventory.currency';

function rememberedCurrency(): string {
  try {
    return window.localStorage.getItem(CURRENCY_KEY) ?? '';
  } catch {
    return '';
  }
}

function rememberCurrency(currency: string): void {
  try {
    window.localStorage.setItem(CURRENCY_KEY, currency);
  } catch (error) {
    logger.warn('[inventory] валюта не запомнилась:', error);
  }
}

const TEXT_LIMITS: Partial<Record<BatchField, number>> = { manufacturer: 128, name: 128, material: 64, colorName: 64, colorHex: 7, supplier: 128, document: 128, location: 128 };
const FIELD_ORDER: BatchField[][] = [
  ['manufacturer', 'name'],
  ['material', 'colorName', 'colorHex'],
  ['density', 'diameter', 'netWeightG', 'spoolWeightG'],
  ['quantity', 'unitPrice', 'currency', 'receivedAt'],
  ['supplier', 'document', 'location'],
];

export function CatalogPicker({
  catalog,
  picked,
  onPick,
  onUnpick,
}: {
  catalog: inv.CatalogFilament[] | Unavailable | null;
  picked: inv.CatalogFilament | null;
  onPick: (entry: inv.CatalogFilament) => void;
  onUnpick: () => void;
}) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  if (catalog === null) return <p className="text-[13px] text-muted-foreground">{t('production.inventory.catalog.loading')}</p>;
  if (catalog === Unavailable) return <p className="text-[13px] text-muted-foreground">{t('production.inventory.catalog.unavailable')}</p>;
  if (picked)
    return (
      <div className="flex items-center gap-2 text-[13px]">
        <span className="text-muted-foreground">{t('production.inventory.catalog.picked')}</span>
        <ColourDot colour={picked.color_hex} />
        {picked.manufacturer} {picked.name}
        <Button size="xs" variant="ghost" onClick={onUnpick}>
          {t('production.inventory.catalog.pickAnother')}
        </Button>
      </div>
    );
  const results = searchCatalog(catalog, query);
  return (
    <div className="flex flex-col gap-1">
      <Input
        placeholder={t('production.inventory.catalog.search')}
        aria-label={t('production.inventory.catalog.search')}
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        data-testid="catalog-search"
      />
      {query.trim() !== '' && results.length === 0 && <p className="text-[13px] text-muted-foreground">{t('production.inventory.catalog.notFound')}</p>}
      {results.map((entry) => (
        <button
          key={entry.key}
          type="button"
          className="flex items-center gap-2 rounded-[8px] px-2 py-1 text-left text-[13px] hover:bg-white/5"
          onClick={() => {
            onPick(entry);
            setQuery('');
          }}
        >
          <ColourDot colour={entry.color_hex} />
          {entry.manufacturer} {entry.name}
          <span className="text-muted-foreground">{entry.material}</span>
        </button>
      ))}
    </div>
  );
}

export function DensitySuggestions({
  value,
  material,
  catalog,
  disabled,
  onPick,
}: {
  value: string;
  material: string;
  catalog: inv.CatalogFilament[] | Unavailable | null;
  disabled: boolean;
  onPick: (density: string) => void;
}) {
  const { t } = useTranslation();
  const [panel, setPanel] = useState(false);
  const [query, setQuery] = useState('');
  if (value.trim() !== '' || disabled) return null;
  const list = Array.isArray(catalog) ? catalog : [];
  const best: DensitySuggestion | null = bestDensity(list, material);
  const caption = (s: DensitySuggestion) =>
    s.kind === 'reference'
      ? t('production.inventory.density.reference', { material: s.material })
      : s.kind === 'maker'
        ? t('production.inventory.density.maker', { manufacturer: s.manufacturer })
        : t('production.inventory.density.typical', { material: s.material });
  const tip = (s: DensitySuggestion) =>
    s.kind === 'reference' ? t('production.inventory.density.referenceTip') : t('production.inventory.density.makersTip', { count: s.count, total: s.total, material: s.material });
  const take = (density: number) => {
    onPick(String(density));
    setPanel(false);
  };
  const groups = material.trim() ? densityGroups(list, material).groups : [];
  const similar = findSimilar(list, query);
  return (
    <div className="flex flex-col gap-1 text-[12px]" data-testid="density-suggestions">
      <div className="flex flex-wrap items-center gap-2">
        {best && (
          <button
            type="button"
            title={tip(best)}
            className="rounded-full bg-accent-purple/15 px-2 py-0.5 text-accent-purple"
            onClick={() => take(best.density)}
            data-testid="density-chip"
          >
            {formatDensity(best.density)} · {caption(best)}
          </button>
        )}
        <button type="button" className="text-accent-purple underline" onClick={() => setPanel(!panel)}>
          {t(best ? 'production.inventory.density.other' : 'production.inventory.density.find')}
        </button>
      </div>
      {panel && (
        <div className="flex flex-col gap-1 rounded-[10px] border border-white/10 p-2" data-testid="density-panel">
          <span className="font-semibold">
            {material.trim() ? t('production.inventory.density.panelTitle', { material: material.trim() }) : t('production.inventory.density.panelTitleAny')}
          </span>
          {best?.kind === 'reference' && (
            <button type="button" className="text-left" onClick={() => take(best.density)}>
              {formatDensity(best.density)} · {t('production.inventory.density.referenceRow')}
            </button>
          )}
          {groups.length > 0 && <span className="text-muted-foreground">{t('production.inventory.density.makersState')}</span>}
          {groups.map((group) => (
            <button key={group.density} type="button" title={group.makers.join(', ')} className="text-left" onClick={() => take(group.density)}>
              {formatDensity(group.density)} · {t('production.inventory.density.makers', { count: group.makers.length, names: listMakers(group.makers) })}
            </button>
          ))}
          {material.trim() && groups.length === 0 && !best && Array.isArray(catalog) && (
            <span className="text-muted-foreground">{t('production.inventory.density.noneKnown', { material: material.trim() })}</span>
          )}
          <Input
            placeholder={t('production.inventory.density.similar')}
            aria-label={t('production.inventory.density.similar')}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          {catalog === null && <span>{t('production.inventory.catalog.loading')}</span>}
          {catalog === Unavailable && <span>{t('production.inventory.density.catalogUnavailable')}</span>}
          {Array.isArray(catalog) && query.trim() !== '' && similar.length === 0 && <span>{t('production.inventory.density.nothingSimilar')}</span>}
          {similar.map((entry) => (
            <button key={entry.key} type="button" className="flex items-center gap-2 text-left" onClick={() => take(entry.density as number)}>
              <ColourDot colour={entry.color_hex} /> {entry.manufacturer} {entry.name} · {entry.material} · {formatDensity(entry.density as number)}
            </button>
          ))}
          <span className="text-muted-foreground">{t('production.inventory.density.onlyDensity')}</span>
        </div>
      )}
    </div>
  );
}

/** The received-on field in the interface language; a batch always has the day, so it is not cleared. */
function useDayFieldTexts() {
  const { t, i18n } = useTranslation();
  return { locale: i18n.language, placeholder: t('production.inventory.dayPlaceholder'), allowClear: false };
}

function problemText(t: (key: string, values?: Record<string, unknown>) => string, check: ReturnType<typeof checkBatch>): string | null {
  if (check.ok) return null;
  const field = t(`production.inventory.fields.${check.field}`);
  return check.maxLength ? t('production.inventory.batch.tooLong', { field, max: check.maxLength }) : t('production.fillFirst', { field });
}

export function BatchForm({
  token,
  places,
  onCreated,
  onNotice,
  onClose,
}: {
  token: string;
  places: string[];
  onCreated: (spools: inv.Spool[]) => void;
  onNotice: (notice: Notice) => void;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const dayFieldTexts = useDayFieldTexts();
  const mass = useMass();
  const catalog = useFilamentCatalog(token);
  const [draft, setDraft] = useState<BatchDraft>(() => emptyBatchDraft(dayText(new Date()), rememberedCurrency()));
  const [picked, setPicked] = useState<inv.CatalogFilament | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [created, setCreated] = useState<inv.Spool[] | null>(null);
  const set = (field: keyof BatchDraft, value: string) => setDraft((d) => ({ ...d, [field]: value }));

  const receive = async () => {
    if (sending) return;
    const check = checkBatch(draft);
    if (!check.ok) return setProblem(problemText(t, check));
    setProblem(null);
    onNotice(null);
    setSending(true);
    try {
      const spools = await inv.receiveBatch(token, check.batch);
      rememberCurrency(check.batch.currency);
      onCreated(spools);
      setCreated(spools);
    } catch (error) {
      logger.warn('[inventory] приход отказан:', error);
      onNotice(inventoryWriteNotice(error, t, 'company'));
    } finally {
      setSending(false);
    }
  };

  const receivedOn = new Date(`${draft.receivedAt}T00:00:00`).toLocaleDateString(i18n.language, { dateStyle: 'short' });
  const close = <CloseButton label={t('common.close')} onClose={onClose} />;
  if (created) {
    const labels: Label[] = created.map((spool) => spoolLabel(spool, { mass, receivedOn }));
    return (
      <Panel title={t('production.inventory.batch.received', { count: created.length })} actions={close} data-testid="batch-result">
        <p className="mb-3 font-mono text-[13px]" data-testid="batch-codes">
          {created.map((s) => formatSpoolCode(s.code)).join(', ')}
        </p>
        <PrintLabelsButton labels={labels} text={t('production.inventory.labels.printAll')} />
        <Button size="sm" className="mt-3" onClick={onClose}>
          {t('production.inventory.batch.done')}
        </Button>
      </Panel>
    );
  }
  return (
    <Panel title={t('production.inventory.batch.title')} actions={close} data-testid="batch-form">
      <div className="flex flex-col gap-3">
        <CatalogPicker
          catalog={catalog}
          picked={picked}
          onPick={(entry) => {
            setPicked(entry);
            setDraft((d) => applyCatalogEntry(d, entry));
          }}
          onUnpick={() => {
            setPicked(null);
            setDraft((d) => ({ ...d, catalogKey: null, materialFamily: null }));
          }}
        />
        {FIELD_ORDER.map((row, i) => (
          <div key={i} className="grid gap-2" style={{ gridTemplateColumns: `repeat(${row.length}, minmax(0, 1fr))` }}>
            {row.map((field) => (
              <div key={field} className="flex flex-col gap-1">
                {field === 'receivedAt' ? (
                  <DayField {...dayFieldTexts} label={t('production.inventory.fields.receivedAt')} value={draft.receivedAt} onChange={(text) => set('receivedAt', text)} />
                ) : (
                  <Input
                    label={t(`production.inventory.fields.${field}`)}
                    maxLength={TEXT_LIMITS[field]}
                    list={field === 'location' ? 'batch-places' : undefined}
                    value={draft[field]}
                    onChange={(event) => set(field, event.target.value)}
                    data-testid={`batch-${field}`}
                  />
                )}
                {field === 'density' && (
                  <DensitySuggestions value={draft.density} material={draft.material} catalog={catalog} disabled={sending} onPick={(value) => set('density', value)} />
                )}
                {field === 'quantity' && <span className="text-[11px] text-muted-foreground">{t('production.inventory.batch.quantityHint')}</span>}
              </div>
            ))}
          </div>
        ))}
        <datalist id="batch-places">
          {places.map((p) => (
            <option key={p} value={p} />
          ))}
        </datalist>
        {problem && (
          <p className="text-[13px] text-accent-rose" data-testid="batch-problem">
            {problem}
          </p>
        )}
        <div className="flex gap-2">
          <Button size="sm" disabled={sending} onClick={() => void receive()} data-testid="batch-receive">
            {t('production.inventory.batch.receive')}
          </Button>
          <Button size="sm" variant="ghost" onClick={onClose}>
            {t('production.inventory.batch.cancel')}
          </Button>
        </div>
      </div>
    </Panel>
  );
}

// Invoices

export const INVOICE_EXTENSIONS = ['.pdf', '.csv', '.txt', '.xlsx', '.xls', '.png', '.jpg', '.jpeg', '.webp'];
export const acceptedInvoice = (name: string) => INVOICE_EXTENSIONS.some((ext) => name.toLowerCase().endsWith(ext));

interface InvoiceHead {
  supplier: string;
  document: string;
  currency: string;
  receivedAt: string;
  location: string;
}

interface InvoiceRow {
  id: string;
  raw: string;
  draft: BatchDraft;
  catalog: inv.InvoiceLine['catalog'];
  picked: boolean;
  outcome: { kind: 'idle' } | { kind: 'failed'; text: string } | { kind: 'done'; spools: inv.Spool[] };
}

const numberText = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function rowsFromInvoice(parsed: inv.ParsedInvoice, head: InvoiceHead): InvoiceRow[] {
  return parsed.lines.map((line, index) => {
    const d = line.draft ?? {};
    const draft: BatchDraft = {
      ...emptyBatchDraft(head.receivedAt, head.currency),
      catalogKey: typeof d.catalog_key === 'string' ? d.catalog_key : null,
      manufacturer: text(d.manufacturer),
      name: text(d.name),
      material: text(d.material),
      materialFamily: typeof d.material_family === 'string' ? d.material_family : null,
      colorName: text(d.color_name),
      colorHex: text(d.color_hex),
      density: numberText(d.density),
      diameter: numberText(d.diameter),
      netWeightG: numberText(d.net_weight_g),
      spoolWeightG: numberText(d.spool_weight_g),
      quantity: numberText(d.quantity),
      unitPrice: numberText(d.unit_price),
      supplier: head.supplier,
      document: head.document,
      location: head.location,
    };
    return { id: `line-${index}`, raw: line.raw, draft, catalog: line.catalog, picked: true, outcome: { kind: 'idle' } };
  });
}

const TABLE_FIELDS: BatchField[] = ['manufacturer', 'name', 'material', 'colorName', 'colorHex', 'density', 'diameter', 'netWeightG', 'spoolWeightG', 'quantity', 'unitPrice'];

export function InvoiceImport({
  token,
  places,
  onCreated,
  onNotice,
  onClose,
}: {
  token: string;
  places: string[];
  onCreated: (spools: inv.Spool[]) => void;
  onNotice: (notice: Notice) => void;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const dayFieldTexts = useDayFieldTexts();
  const mass = useMass();
  const catalog = useFilamentCatalog(token);
  const input = useRef<HTMLInputElement>(null);
  const [phase, setPhase] = useState<'pick' | 'parsing' | 'table' | 'importing'>('pick');
  const [alert, setAlert] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [head, setHead] = useState<InvoiceHead>({ supplier: '', document: '', currency: '', receivedAt: dayText(new Date()), location: '' });
  const [rows, setRows] = useState<InvoiceRow[]>([]);
  const [picking, setPicking] = useState<string | null>(null);
  const [imported, setImported] = useState<number | null>(null);

  const parse = async (file: File) => {
    setAlert(null);
    onNotice(null);
    setPhase('parsing');
    try {
      const parsed = await inv.parseInvoice(token, file.name, new Uint8Array(await file.arrayBuffer()));
      const nextHead = {
        supplier: parsed.supplier ?? '',
        document: parsed.document ?? '',
        currency: parsed.currency ?? rememberedCurrency(),
        receivedAt: parsed.received_at ?? dayText(new Date()),
        location: '',
      };
      setHead(nextHead);
      setRows(rowsFromInvoice(parsed, nextHead));
      setPhase('table');
    } catch (error) {
      logger.warn('[inventory] накладная не разобралась:', error);
      const status = httpStatusOf(error);
      const local = error instanceof inv.InvoiceFileError ? error.reason : null;
      const key =
        local === 'too_large' || status === 413
          ? 'tooLarge'
          : local === 'empty'
            ? 'empty'
            : status === 404 || status === 503
              ? 'disabled'
              : status === 415
                ? 'unsupported'
                : status === 502
                  ? 'unreadable'
                  : null;
      if (key) setAlert(t(`production.inventory.invoice.${key}`));
      else onNotice(inventoryWriteNotice(error, t, 'company'));
      setPhase('pick');
    }
  };

  const editHead = (field: keyof InvoiceHead, value: string) => {
    setHead((h) => ({ ...h, [field]: value }));
    const draftField = field === 'receivedAt' ? 'receivedAt' : field;
    setRows((list) => list.map((row) => ({ ...row, draft: { ...row.draft, [draftField]: value } })));
  };
  const editRow = (id: string, change: (row: InvoiceRow) => InvoiceRow) =>
    setRows((list) => list.map((row) => (row.id === id ? { ...change(row), outcome: row.outcome.kind === 'failed' ? { kind: 'idle' } : row.outcome } : row)));

  const importable = rows.filter((row) => row.picked && row.outcome.kind !== 'done' && batchProblems(row.draft).length === 0);
  const tickedIdle = rows.filter((row) => row.picked && row.outcome.kind !== 'done');

  const run = async () => {
    rememberCurrency(head.currency.trim().toUpperCase());
    setPhase('importing');
    for (const row of rows) {
      if (!importable.includes(row)) continue;
      const check = checkBatch(row.draft);
      if (!check.ok) continue;
      try {
        const spools = await inv.receiveBatch(token, check.batch);
        onCreated(spools);
        setRows((list) => list.map((r) => (r.id === row.id ? { ...r, outcome: { kind: 'done', spools } } : r)));
      } catch (error) {
        logger.warn('[inventory] приход отказан:', error);
        setRows((list) => list.map((r) => (r.id === row.id ? { ...r, outcome: { kind: 'failed', text: serverMessageOf(error, t('production.writeFailed')) } } : r)));
        if (httpStatusOf(error) === 403) break;
      }
    }
    setRows((list) => {
      setImported(list.filter((r) => r.outcome.kind === 'done').length);
      return list;
    });
    setPhase('table');
  };

  const doneLabels: Label[] = rows.flatMap((row) =>
    row.outcome.kind === 'done'
      ? row.outcome.spools.map((spool) =>
          spoolLabel(spool, { mass, receivedOn: new Date(`${row.draft.receivedAt}T00:00:00`).toLocaleDateString(i18n.language, { dateStyle: 'short' }) }),
        )
      : [],
  );

  return (
    <Panel title={t('production.inventory.invoice.title')} data-testid="invoice-import" actions={<CloseButton label={t('production.inventory.invoice.close')} onClose={onClose} />}>
      {alert && (
        <Alert variant="warning" className="mb-3" data-testid="invoice-alert">
          {alert}
        </Alert>
      )}
      {(phase === 'pick' || phase === 'parsing') && (
        <div
          className={cn(
            'flex flex-col items-center gap-3 rounded-[14px] border border-dashed p-8 text-center',
            dragOver ? 'border-accent-purple bg-accent-purple/10' : 'border-white/20',
          )}
          onDragOver={(event) => {
            event.preventDefault();
            setDragOver(true);
          }}
          onDragLeave={() => setDragOver(false)}
          onDrop={(event) => {
            event.preventDefault();
            setDragOver(false);
            if (phase === 'parsing') return;
            const file = [...event.dataTransfer.files].find((f) => acceptedInvoice(f.name));
            if (file) void parse(file);
          }}
          data-testid="invoice-drop"
        >
          <p className="text-[13px]">{phase === 'parsing' ? t('production.inventory.invoice.parsing') : t('production.inventory.invoice.drop')}</p>
          <input
            ref={input}
            type="file"
            hidden
            accept={INVOICE_EXTENSIONS.join(',')}
            data-testid="invoice-file"
            onChange={(event) => {
              const file = event.target.files?.[0];
              event.target.value = '';
              if (file) void parse(file);
            }}
          />
          <Button size="sm" disabled={phase === 'parsing'} onClick={() => input.current?.click()}>
            {t('production.inventory.invoice.choose')}
          </Button>
        </div>
      )}
      {(phase === 'table' || phase === 'importing') && rows.length === 0 && <p data-testid="invoice-no-lines">{t('production.inventory.invoice.noLines')}</p>}
      {(phase === 'table' || phase === 'importing') && rows.length > 0 && (
        <div className="flex flex-col gap-3" data-testid="invoice-table">
          <div className="grid gap-2 sm:grid-cols-5">
            <Input label={t('production.inventory.fields.supplier')} maxLength={128} value={head.supplier} onChange={(event) => editHead('supplier', event.target.value)} />
            <Input label={t('production.inventory.fields.document')} maxLength={128} value={head.document} onChange={(event) => editHead('document', event.target.value)} />
            <DayField {...dayFieldTexts} label={t('production.inventory.fields.receivedAt')} value={head.receivedAt} onChange={(text) => editHead('receivedAt', text)} />
            <Input
              label={t('production.inventory.fields.currency')}
              maxLength={3}
              value={head.currency}
              onChange={(event) => editHead('currency', event.target.value)}
              data-testid="invoice-currency"
            />
            <Input
              label={t('production.inventory.fields.location')}
              maxLength={128}
              list="invoice-places"
              value={head.location}
              onChange={(event) => editHead('location', event.target.value)}
            />
            <datalist id="invoice-places">
              {places.map((p) => (
                <option key={p} value={p} />
              ))}
            </datalist>
          </div>
          <p className="text-[13px] text-muted-foreground">{t('production.inventory.invoice.lines', { count: rows.length })}</p>
          <div className="overflow-x-auto">
            <table className="min-w-[1700px] text-[12px]">
              <thead>
                <tr className="text-left text-muted-foreground">
                  <th className="sticky left-0 w-[290px] bg-table-pin-surface p-1">{t('production.inventory.invoice.line')}</th>
                  {TABLE_FIELDS.map((field) => (
                    <th key={field} className="p-1">
                      {t(`production.inventory.fields.${field}`)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => {
                  const problems = row.picked && row.outcome.kind !== 'done' ? batchProblems(row.draft) : [];
                  const done = row.outcome.kind === 'done';
                  return (
                    <tr key={row.id} className="align-top" data-testid="invoice-row">
                      <td className="sticky left-0 w-[290px] bg-table-pin-surface p-1">
                        <label className="flex items-start gap-2">
                          <input
                            type="checkbox"
                            aria-label={t('production.inventory.invoice.importRow')}
                            checked={row.picked}
                            disabled={done || phase === 'importing'}
                            onChange={(event) => editRow(row.id, (r) => ({ ...r, picked: event.target.checked }))}
                          />
                          <span>{row.raw}</span>
                        </label>
                        <div className="text-muted-foreground">
                          {row.catalog === null
                            ? t('production.inventory.invoice.notInCatalog')
                            : row.catalog.key === null
                              ? t('production.inventory.invoice.catalogMany', { name: `${row.catalog.manufacturer} ${row.catalog.name}`, count: row.catalog.candidates - 1 })
                              : t('production.inventory.invoice.catalogOne', { name: `${row.catalog.manufacturer} ${row.catalog.name}` })}
                        </div>
                        {row.outcome.kind === 'done' && (
                          <div className="text-accent-emerald">
                            {t('production.inventory.invoice.created', { codes: row.outcome.spools.map((s) => formatSpoolCode(s.code)).join(', ') })}
                          </div>
                        )}
                        {row.outcome.kind === 'failed' && (
                          <div className="text-accent-amber" data-testid="invoice-row-failed">
                            {row.outcome.text}
                          </div>
                        )}
                        {problems.length > 0 && row.outcome.kind === 'idle' && (
                          <div className="text-accent-amber" data-testid="invoice-row-missing">
                            {t('production.inventory.invoice.missing', { field: problems.map((p) => t(`production.inventory.fields.${p}`)).join(', ') })}
                          </div>
                        )}
                        {!done && (
                          <button type="button" className="text-accent-purple underline" onClick={() => setPicking(picking === row.id ? null : row.id)}>
                            {t('production.inventory.invoice.pickFromCatalog')}
                          </button>
                        )}
                        {picking === row.id && (
                          <CatalogPicker
                            catalog={catalog}
                            picked={null}
                            onUnpick={() => undefined}
                            onPick={(entry) => {
                              editRow(row.id, (r) => ({
                                ...r,
                                draft: applyCatalogEntry(r.draft, entry),
                                catalog: { key: entry.key, manufacturer: entry.manufacturer, name: entry.name, candidates: 1 },
                              }));
                              setPicking(null);
                            }}
                          />
                        )}
                      </td>
                      {TABLE_FIELDS.map((field) => (
                        <td key={field} className="p-1">
                          {field === 'colorHex' ? (
                            <ColourField
                              value={row.draft.colorHex}
                              disabled={done}
                              onChange={(value) => editRow(row.id, (r) => ({ ...r, draft: { ...r.draft, colorHex: value } }))}
                            />
                          ) : (
                            <>
                              <input
                                aria-label={t(`production.inventory.fields.${field}`)}
                                readOnly={done}
                                maxLength={TEXT_LIMITS[field]}
                                className={cn(
                                  'h-8 w-full rounded-[6px] border bg-black/30 px-1',
                                  problems.includes(field) && row.outcome.kind === 'idle' ? 'border-accent-amber ring-1 ring-accent-amber' : 'border-white/15',
                                )}
                                value={row.draft[field]}
                                onChange={(event) => editRow(row.id, (r) => ({ ...r, draft: { ...r.draft, [field]: event.target.value } }))}
                              />
                              {field === 'density' && (
                                <DensitySuggestions
                                  value={row.draft.density}
                                  material={row.draft.material}
                                  catalog={catalog}
                                  disabled={done}
                                  onPick={(value) => editRow(row.id, (r) => ({ ...r, draft: { ...r.draft, density: value } }))}
                                />
                              )}
                            </>
                          )}
                        </td>
                      ))}
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {importable.length === 0 && tickedIdle.length > 0 && phase === 'table' && <p className="text-[13px] text-accent-amber">{t('production.inventory.invoice.nothingYet')}</p>}
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" disabled={phase === 'importing' || importable.length === 0} onClick={() => void run()} data-testid="invoice-import-button">
              {phase === 'importing' ? t('production.inventory.invoice.creating') : t('production.inventory.invoice.importSelected', { count: importable.length })}
            </Button>
            <Button size="sm" variant="ghost" onClick={onClose}>
              {t('production.inventory.invoice.close')}
            </Button>
            {imported !== null && (
              <span className="text-[13px]" data-testid="invoice-imported">
                {t('production.inventory.invoice.imported', { count: imported })}
              </span>
            )}
          </div>
          {doneLabels.length > 0 && <PrintLabelsButton labels={doneLabels} text={t('production.inventory.labels.count', { count: doneLabels.length })} />}
        </div>
      )}
    </Panel>
  );
}
