// The spool chosen by hand: catalogue search, recent spools and the four
// steps (material, brand, colour, weight) beside a summary of the choice.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { useAuth } from '../../../services/session/AuthProvider';
import { Button, cn, Input } from '../../../kit';
import type { CatalogFilament } from '../../../services/production/inventoryApi';
import { useFilamentCatalog } from '../../../services/production/filamentCatalog';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import { LOAD_MATERIALS } from '../loadRules';
import {
  brandsFor,
  chooseBrand,
  chooseCatalogColor,
  chooseMaterial,
  choiceOfEntry,
  choiceOfRecent,
  COLOR_FILTER_ABOVE,
  colorsFor,
  customMaterial,
  DEFAULT_DENSITY,
  DEFAULT_NOZZLE_C,
  firstOpenStep,
  materialButtons,
  PALETTE,
  readRecentSpools,
  searchRows,
  STEPS,
  validWeight,
  WEIGHT_PRESETS_G,
  type PickerChoice,
  type RecentSpool,
  type Step,
} from './pickerChoice';

const SEARCH_WAIT_MS = 200;

function useRecentSpools(): RecentSpool[] {
  const { client } = useMoonraker();
  const [recent, setRecent] = useState<RecentSpool[]>([]);
  useEffect(() => {
    let live = true;
    void readRecentSpools(client).then((spools) => live && setRecent(spools));
    return () => {
      live = false;
    };
  }, [client]);
  return recent;
}

function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

const Swatch = ({ hex }: { hex: string | null | undefined }) => (
  <span className="inline-block h-3 w-3 shrink-0 rounded-full border border-white/20" style={{ background: hex ?? 'transparent' }} />
);

function Choices({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="flex flex-wrap gap-1.5" data-testid={testId}>
      {children}
    </div>
  );
}

function MaterialStep({ choice, onChoice }: { choice: PickerChoice; onChoice: (next: PickerChoice) => void }) {
  const { t } = useTranslation();
  const { frequent, more } = materialButtons();
  const [showMore, setShowMore] = useState(false);
  const [custom, setCustom] = useState<{ name: string; density: string; nozzle: string } | null>(null);
  const printTemp = (name: string) => LOAD_MATERIALS.find((entry) => entry.name === name)?.printTempC;
  const button = (name: string) => (
    <Button key={name} size="compact" variant={choice.material === name && !choice.custom ? 'default' : 'outline'} onClick={() => onChoice(chooseMaterial(choice, name))}>
      <span>{name}</span>
      {printTemp(name) && <span className="text-[11px] opacity-70">{t('pp.flPrintTempHint', { temp: printTemp(name) })}</span>}
    </Button>
  );
  const valid = custom && customMaterial(custom.name, custom.density, custom.nozzle);
  return (
    <div className="flex flex-col gap-2">
      <Choices testId="material-choice">
        {frequent.map(button)}
        {showMore && more.map(button)}
        {!showMore && (
          <Button size="compact" variant="ghost" onClick={() => setShowMore(true)}>
            {t('pp.picker.more')}
          </Button>
        )}
        <Button size="compact" variant="ghost" onClick={() => setCustom({ name: '', density: String(DEFAULT_DENSITY), nozzle: String(choice.nozzleC ?? DEFAULT_NOZZLE_C) })}>
          {t('pp.picker.custom')}
        </Button>
      </Choices>
      {custom && (
        <div className="grid grid-cols-3 gap-2 text-xs" data-testid="custom-material">
          {(['name', 'density', 'nozzle'] as const).map((field) => (
            <label key={field} className="flex flex-col gap-1">
              {t(`pp.picker.custom${field[0].toUpperCase()}${field.slice(1)}`)}
              <Input value={custom[field]} onChange={(event) => setCustom({ ...custom, [field]: event.target.value })} />
            </label>
          ))}
          <Button size="xs" className="col-span-3 justify-self-end" disabled={!valid} onClick={() => valid && onChoice(chooseMaterial(choice, valid.name, valid))}>
            {t('pp.picker.customApply')}
          </Button>
        </div>
      )}
    </div>
  );
}

function CatalogNote({ catalog }: { catalog: CatalogFilament[] | 'unavailable' | null }) {
  const { t } = useTranslation();
  if (catalog === null) return <span className="text-xs text-muted-foreground">{t('pp.picker.catalogLoading')}</span>;
  if (catalog === 'unavailable') return <span className="text-xs text-muted-foreground">{t('pp.picker.catalogUnavailable')}</span>;
  return null;
}

function ColorStep({ choice, entries, onChoice, onNext }: { choice: PickerChoice; entries: CatalogFilament[]; onChoice: (next: PickerChoice) => void; onNext: () => void }) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState('');
  const [customHex, setCustomHex] = useState<string | null>(null);
  if (entries.length) {
    const shown = entries.filter((entry) => entry.name.toLowerCase().includes(filter.trim().toLowerCase()));
    return (
      <div className="flex flex-col gap-2">
        {entries.length > COLOR_FILTER_ABOVE && <Input placeholder={t('pp.picker.colorFilter')} value={filter} onChange={(event) => setFilter(event.target.value)} />}
        <Choices>
          {shown.map((entry) => (
            <Button key={entry.key} size="xs" variant={choice.catalogKey === entry.key ? 'default' : 'outline'} onClick={() => onChoice(chooseCatalogColor(choice, entry))}>
              <Swatch hex={entry.color_hex} />
              {entry.name}
            </Button>
          ))}
        </Choices>
      </div>
    );
  }
  const pick = (name: string | null, hex: string) => onChoice({ ...choice, colorHex: hex, colorName: name, catalogKey: null });
  return (
    <div className="flex flex-col gap-2">
      <Choices testId="palette">
        {PALETTE.map(([name, hex]) => (
          <Button key={name} size="xs" variant={choice.colorHex === hex ? 'default' : 'outline'} onClick={() => pick(t(`pp.picker.colors.${name}`), hex)}>
            <Swatch hex={hex} />
            {t(`pp.picker.colors.${name}`)}
          </Button>
        ))}
        <Button size="xs" variant="ghost" onClick={() => setCustomHex(choice.colorHex ?? '#')}>
          {t('pp.picker.customColor')}
        </Button>
      </Choices>
      {customHex !== null && (
        <Input
          className="w-32"
          value={customHex}
          onChange={(event) => {
            setCustomHex(event.target.value);
            if (/^#[0-9a-fA-F]{6}$/.test(event.target.value)) pick(null, event.target.value.toLowerCase());
          }}
        />
      )}
      <Button size="xs" className="self-end" disabled={!choice.colorHex} onClick={onNext} data-testid="picker-next">
        {t('pp.picker.next')}
      </Button>
    </div>
  );
}

function WeightStep({ choice, onChoice }: { choice: PickerChoice; onChoice: (next: PickerChoice) => void }) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState('');
  return (
    <div className="flex flex-col gap-2">
      <Choices testId="weight-presets">
        {WEIGHT_PRESETS_G.map((grams) => (
          <Button key={grams} size="xs" variant={choice.weightG === grams ? 'default' : 'outline'} onClick={() => onChoice({ ...choice, weightG: grams })}>
            {t('pp.picker.grams', { g: grams })}
          </Button>
        ))}
      </Choices>
      <label className="flex items-center gap-2 text-xs">
        {t('pp.picker.weightCustom')}
        <Input
          className="w-28"
          inputMode="numeric"
          placeholder={t('pp.picker.weightInput')}
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            const grams = validWeight(event.target.value);
            if (grams !== null) onChoice({ ...choice, weightG: grams });
          }}
        />
      </label>
      {typed && validWeight(typed) === null && <span className="text-xs text-amber-300">{t('pp.picker.weightInvalid')}</span>}
    </div>
  );
}

function stepValue(step: Step, choice: PickerChoice, t: TFunction): ReactNode {
  switch (step) {
    case 'material':
      return choice.custom?.name ?? choice.material;
    case 'brand':
      return choice.brand ? (choice.brand.kind === 'none' ? t('pp.picker.noBrand') : choice.brand.name) : null;
    case 'color':
      return choice.colorHex || choice.catalogKey ? (
        <span className="flex items-center gap-1">
          <Swatch hex={choice.colorHex} />
          {choice.colorName ?? choice.colorHex}
        </span>
      ) : null;
    default:
      return choice.weightG ? t('pp.picker.grams', { g: choice.weightG }) : null;
  }
}

export function ManualPicker({ choice, onChoice, status }: { choice: PickerChoice; onChoice: (next: PickerChoice) => void; status: ReactNode }) {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const loaded = useFilamentCatalog(authToken ?? '');
  const catalog = loaded === null ? null : Array.isArray(loaded) ? loaded : 'unavailable';
  const entries = Array.isArray(catalog) ? catalog : [];
  const recent = useRecentSpools();
  const [step, setStep] = useState<Step>(firstOpenStep(choice));
  const [query, setQuery] = useState('');
  const settledQuery = useDebounced(query, SEARCH_WAIT_MS);
  const found = searchRows(entries, settledQuery);
  const open = STEPS.indexOf(firstOpenStep(choice));

  const take = (next: PickerChoice, then?: Step) => {
    onChoice(next);
    setStep(then ?? firstOpenStep(next));
  };

  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="manual-picker">
      {status}
      <div className="flex flex-col gap-1">
        <Input placeholder={t('pp.picker.search')} value={query} onChange={(event) => setQuery(event.target.value)} data-testid="catalog-search" />
        {catalog === 'unavailable' && query && <span className="text-xs text-muted-foreground">{t('pp.picker.searchUnavailable')}</span>}
        {settledQuery && Array.isArray(catalog) && !found.rows.length && <span className="text-xs text-muted-foreground">{t('pp.picker.searchNothing')}</span>}
        {found.truncated && <span className="text-xs text-muted-foreground">{t('pp.picker.searchTruncated')}</span>}
        {found.rows.length > 0 && (
          <div className="flex max-h-40 flex-col gap-1 overflow-auto" data-testid="catalog-rows">
            {found.rows.map((entry) => (
              <Button key={entry.key} size="xs" variant="ghost" className="justify-start gap-2" onClick={() => take(choiceOfEntry(entry))}>
                <Swatch hex={entry.color_hex} />
                {entry.manufacturer} {entry.name}
                <span className="text-muted-foreground">{entry.material}</span>
              </Button>
            ))}
          </div>
        )}
      </div>
      {recent.length > 0 && (
        <div className="flex flex-col gap-1" data-testid="recent-spools">
          <span className="text-xs text-muted-foreground">{t('pp.picker.recent')}</span>
          <Choices>
            {recent.map((spool, index) => (
              <Button key={index} size="xs" variant="outline" onClick={() => take(choiceOfRecent(spool))}>
                <Swatch hex={spool.colorHex} />
                {[spool.manufacturer, spool.material, spool.colorName, spool.totalG ? t('pp.picker.grams', { g: spool.totalG }) : null].filter(Boolean).join(' · ')}
              </Button>
            ))}
          </Choices>
        </div>
      )}
      <div className="grid grid-cols-[9rem_1fr] gap-3">
        <ol className="flex flex-col gap-1" data-testid="picker-summary">
          {STEPS.map((name, index) => (
            <li key={name}>
              <button
                type="button"
                disabled={index > open}
                onClick={() => setStep(name)}
                className={cn('w-full rounded-lg px-2 py-1 text-left', step === name ? 'bg-white/10' : 'hover:bg-white/5', index > open && 'opacity-40')}
              >
                <div className="text-[11px] text-muted-foreground">{t(`pp.picker.step.${name}`)}</div>
                <div>{stepValue(name, choice, t) ?? t('pp.picker.notChosen')}</div>
              </button>
            </li>
          ))}
        </ol>
        <div data-testid={`picker-step-${step}`}>
          {step === 'material' && <MaterialStep choice={choice} onChoice={(next) => take(next, 'brand')} />}
          {step === 'brand' && choice.material && (
            <div className="flex flex-col gap-2">
              <Choices testId="brand-choice">
                <Button size="xs" variant={choice.brand?.kind === 'none' ? 'default' : 'outline'} onClick={() => take(chooseBrand(choice, { kind: 'none' }), 'color')}>
                  {t('pp.picker.noBrand')}
                </Button>
                {brandsFor(choice.material, entries, recent).map((maker) => (
                  <Button
                    key={maker}
                    size="xs"
                    variant={choice.brand?.kind === 'maker' && choice.brand.name === maker ? 'default' : 'outline'}
                    onClick={() => take(chooseBrand(choice, { kind: 'maker', name: maker }), 'color')}
                  >
                    {maker}
                  </Button>
                ))}
              </Choices>
              <CatalogNote catalog={catalog} />
            </div>
          )}
          {step === 'color' && choice.material && (
            <ColorStep
              choice={choice}
              entries={choice.brand?.kind === 'maker' ? colorsFor(choice.material, choice.brand.name, entries) : []}
              onChoice={(next) => (next.catalogKey ? take(next, 'weight') : onChoice(next))}
              onNext={() => setStep('weight')}
            />
          )}
          {step === 'weight' && <WeightStep choice={choice} onChoice={onChoice} />}
        </div>
      </div>
    </div>
  );
}
