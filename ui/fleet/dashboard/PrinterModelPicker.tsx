// The searchable model list of the catalogue; "I don't know" chooses none.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Input } from '../../kit';
import { usePrinterCatalog } from '../../services/printers/PrinterCatalogProvider';

export function PrinterModelPicker({ value, onChange, disabled = false }: { value: string | null; onChange: (key: string | null) => void; disabled?: boolean }) {
  const { t } = useTranslation();
  const { index } = usePrinterCatalog();
  const [query, setQuery] = useState('');
  if (!index)
    return (
      <p className="text-sm text-muted-foreground" data-testid="model-picker-unavailable">
        {t('printerModel.catalogUnavailable')}
      </p>
    );
  const needle = query.trim().toLowerCase();
  const models = index.catalog.models.filter((m) => `${index.vendorNameByKey.get(m.vendorKey) ?? m.vendorKey} ${m.name} ${m.key}`.toLowerCase().includes(needle));
  const row = (key: string | null, label: string, vendor?: string, profile?: boolean) => (
    <button
      type="button"
      key={key ?? '-'}
      disabled={disabled}
      onClick={() => onChange(key)}
      data-model-key={key ?? ''}
      className={`flex w-full items-center justify-between gap-2 rounded-lg px-3 py-2 text-left text-sm ${value === key ? 'bg-primary/25 text-white' : 'hover:bg-white/5'}`}
    >
      <span>
        {label}
        {vendor && <span className="ml-2 text-xs text-muted-foreground">{vendor}</span>}
      </span>
      {profile && <span className="rounded bg-emerald-500/15 px-1.5 text-xs text-emerald-300">{t('printerModel.hasProfile')}</span>}
    </button>
  );
  return (
    <div className="flex flex-col gap-2" data-testid="model-picker">
      <Input placeholder={t('printerModel.search')} value={query} onChange={(e) => setQuery(e.target.value)} disabled={disabled} size="sm" />
      <div className="max-h-[16rem] overflow-y-auto rounded-lg border border-white/10 p-1">
        {row(null, t('printerModel.unknown'))}
        {models.map((m) => row(m.key, m.name, index.vendorNameByKey.get(m.vendorKey) ?? m.vendorKey, m.hasProfile))}
        {!models.length && <p className="px-3 py-2 text-sm text-muted-foreground">{t('printerModel.noMatches')}</p>}
      </div>
    </div>
  );
}
