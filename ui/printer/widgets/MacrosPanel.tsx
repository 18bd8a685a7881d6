// The printer's G-code macros by name prefix, with favourites, search,
// friendly names, descriptions and parameters.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Input, Spinner } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { useMacros } from '../hooks/useMacros';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { displayName, groupMacros, macroDescriptions, parseMacroParams } from './macroNames';
import { useCommandFeedback } from './useCommandFeedback';

const FAVOURITES_KEY = 'kelvora-macro-favorites';
const COLLAPSED_KEY = 'kelvora-macro-collapsed';
const SEARCH_FROM = 8;
const VIEW_SWITCH_FROM = 6;
const OTHER_LIMIT = 12;

function readList(key: string): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? '[]');
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
  } catch {
    return [];
  }
}
function writeList(key: string, list: string[]): void {
  try {
    localStorage.setItem(key, JSON.stringify(list));
  } catch {
    // kept for this page only
  }
}

function useStoredList(key: string) {
  const [list, setList] = useState(() => readList(key));
  const toggle = (item: string) =>
    setList((current) => {
      const next = current.includes(item) ? current.filter((entry) => entry !== item) : [...current, item];
      writeList(key, next);
      return next;
    });
  return [list, toggle] as const;
}

export default function MacrosPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const { embedded, fixedHeight } = useDashboardEmbed();
  const macros = useMacros();
  const run = useCommandFeedback('macros', 'pp.commandFailed.macro');
  const [favourites, toggleFavourite] = useStoredList(FAVOURITES_KEY);
  const [collapsed, toggleCollapsed] = useStoredList(COLLAPSED_KEY);
  const [descriptions, setDescriptions] = useState<Record<string, string>>({});
  const [search, setSearch] = useState('');
  const [flat, setFlat] = useState(false);
  const [otherCollapsed, setOtherCollapsed] = useState(false);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [params, setParams] = useState('');

  useEffect(() => {
    let live = true;
    void client.get<{ status?: { configfile?: { settings?: unknown } } }>('/printer/objects/query?configfile').then((result) => {
      if (live && result.success) setDescriptions(macroDescriptions(result.data?.status?.configfile?.settings));
    });
    return () => {
      live = false;
    };
  }, [client]);

  const names = macros.visibleMacros.map((macro) => macro.name);
  const filtered = search ? names.filter((name) => name.toLowerCase().includes(search.toLowerCase())) : names;
  const groups = groupMacros(filtered, new Set(favourites));

  const start = (name: string, text: string) => {
    const given = parseMacroParams(text);
    setParams('');
    void run(async () => {
      const result = await macros.runMacro(name, Object.keys(given).length ? given : undefined);
      if (!result.success) throw new Error(result.error);
    });
  };

  const row = (name: string) => {
    const description = descriptions[name.toLowerCase()];
    const running = macros.runningMacro === name;
    return (
      <li key={name} className="flex flex-col gap-1" data-testid={`macro-${name}`}>
        <div className="flex items-center gap-1">
          <button
            type="button"
            aria-label={t(favourites.includes(name) ? 'pp.favoritesRemove' : 'pp.favoritesAdd')}
            className={favourites.includes(name) ? 'text-amber-300' : 'text-zinc-500 hover:text-zinc-300'}
            onClick={() => toggleFavourite(name)}
          >
            ★
          </button>
          <button
            type="button"
            disabled={!canControl || macros.runningMacro !== null}
            aria-label={`${t('pp.runMacro')} ${name}`}
            className="flex min-w-0 flex-1 flex-col rounded-md border border-white/10 px-2 py-1 text-left enabled:hover:bg-white/5 disabled:opacity-50"
            onClick={() => start(name, '')}
            data-testid={`run-${name}`}
          >
            <span className="flex items-center gap-1 font-medium">
              {running && <Spinner size="sm" />}
              {displayName(name, t)}
            </span>
            <span className="truncate text-[10px] text-muted-foreground">{description ? `${name} · ${description}` : name}</span>
          </button>
          <Button
            size="xs"
            variant="ghost"
            aria-expanded={openRow === name}
            title={t('pp.parameters')}
            onClick={() => setOpenRow(openRow === name ? null : name)}
            data-testid={`params-${name}`}
          >
            ⚙
          </Button>
        </div>
        {openRow === name && (
          <div className="flex gap-1 pl-5">
            <Input
              autoFocus
              value={params}
              placeholder={t('pp.paramPlaceholder')}
              onChange={(event) => setParams(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') start(name, params);
                if (event.key === 'Escape') setOpenRow(null);
              }}
              data-testid={`params-input-${name}`}
            />
            <Button size="xs" disabled={!canControl || macros.runningMacro !== null} onClick={() => start(name, params)}>
              {t('pp.run')}
            </Button>
          </div>
        )}
      </li>
    );
  };

  const section = (title: string, list: string[], key: string) => (
    <div key={key} className="flex flex-col gap-1">
      <button
        type="button"
        className="flex items-center gap-1 text-left text-[11px] font-semibold uppercase tracking-wide text-muted-foreground"
        onClick={() => toggleCollapsed(key)}
      >
        {collapsed.includes(key) ? '▸' : '▾'} {title} <span className="font-normal">({list.length})</span>
      </button>
      {!collapsed.includes(key) && <ul className="flex flex-col gap-1">{list.map(row)}</ul>}
    </div>
  );

  let body;
  if (macros.isLoading) body = <p className="text-muted-foreground">{t('pp.loadingMacros')}</p>;
  else if (!names.length) body = <p className="text-muted-foreground">{t('pp.noMacros')}</p>;
  else if (!filtered.length) body = <p className="text-muted-foreground">{t('pp.macrosNotFound')}</p>;
  else if (flat) body = <ul className="flex flex-col gap-1">{filtered.map(row)}</ul>;
  else {
    const other = otherCollapsed ? groups.other.slice(0, OTHER_LIMIT) : groups.other;
    body = (
      <div className="flex flex-col gap-3">
        {groups.favourites.length > 0 && section(t('pp.favorites'), groups.favourites, '__favorites')}
        {groups.categories.map((category) => section(category.name, category.macros, category.name))}
        {groups.other.length > 0 && (
          <div className="flex flex-col gap-1">
            {groups.categories.length > 0 && <span className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{t('pp.other')}</span>}
            <ul className="flex flex-col gap-1">{other.map(row)}</ul>
            {groups.other.length > OTHER_LIMIT && (
              <Button size="xs" variant="ghost" onClick={() => setOtherCollapsed((value) => !value)}>
                {otherCollapsed ? t('pp.showAll', { count: groups.other.length }) : t('pp.collapse')}
              </Button>
            )}
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-macros">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.macros')}</span>
        {names.length > VIEW_SWITCH_FROM && (
          <div className="flex gap-1">
            <Button size="xs" variant={flat ? 'ghost' : 'default'} onClick={() => setFlat(false)}>
              {t('pp.byCategory')}
            </Button>
            <Button size="xs" variant={flat ? 'default' : 'ghost'} onClick={() => setFlat(true)}>
              {t('pp.list')}
            </Button>
          </div>
        )}
        <Button size="xs" variant="ghost" className="ml-auto" title={t('common.refresh')} aria-label={t('common.refresh')} onClick={() => void macros.refresh()}>
          ⟳
        </Button>
      </div>
      {names.length > SEARCH_FROM && <Input value={search} placeholder={t('pp.searchMacros')} onChange={(event) => setSearch(event.target.value)} />}
      {macros.error && (
        <p className="text-red-400" data-testid="macros-error">
          {t('pp.macrosLoadError')} · {macros.error}
        </p>
      )}
      <div className={cn(embedded && !fixedHeight && 'max-h-[420px] overflow-auto')}>{body}</div>
    </div>
  );
}
