// Klipper extension modules the companion carries, installed on request when
// the companion's guard allows it, with a file-by-file report.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Spinner } from '../../kit';
import { useCompanionInfo } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { blockOf, installModules, loadCatalogue, type CatalogueLoad, type InstallOutcome } from './klipperModules';

const OUTCOMES = ['installed', 'updated', 'unchanged', 'skipped_template'];

export function KlipperModulesPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const [load, setLoad] = useState<CatalogueLoad | null>(null);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<InstallOutcome | null>(null);
  const fetch = useCallback((path: string, init?: RequestInit) => client.fetch(path, init), [client]);

  const reload = useCallback(async () => setLoad(await loadCatalogue(fetch)), [fetch]);
  useEffect(() => void reload(), [reload]);

  const install = async () => {
    setRunning(true);
    const result = await installModules(fetch, [...checked], t('klipperModules.forbidden'));
    setRunning(false);
    setOutcome(result);
    if (result.kind === 'done') {
      setChecked(new Set());
      void reload();
    }
  };

  let body;
  if (!load) body = <p className="text-muted-foreground">{t('klipperModules.loading')}</p>;
  else if (load.kind === 'forbidden') body = <p className="text-muted-foreground">{t('klipperModules.forbidden')}</p>;
  else if (load.kind === 'unavailable') body = <p className="text-red-400">{`${t('klipperModules.unavailable')} — ${load.detail}`}</p>;
  else {
    const block = blockOf(load.status);
    body = (
      <>
        {block && <p className="text-amber-300">{t(block.key, block.values)}</p>}
        {!load.status.access.verified && <p className="text-muted-foreground">{t('klipperModules.bootstrapHint', { host: load.status.access.host })}</p>}
        {!load.status.modules.length ? (
          <p className="text-muted-foreground">{t('klipperModules.empty')}</p>
        ) : (
          <ul className="flex flex-col gap-1.5">
            {load.status.modules.map((module) => (
              <li key={module.id} className="flex items-start gap-2">
                <Checkbox
                  checked={checked.has(module.id)}
                  aria-label={module.name}
                  onCheckedChange={() =>
                    setChecked((current) => (current.has(module.id) ? new Set([...current].filter((id) => id !== module.id)) : new Set([...current, module.id])))
                  }
                />
                <span className="flex flex-col">
                  <span>
                    {module.name} <span className="text-muted-foreground">{module.version}</span>
                  </span>
                  <span className="text-muted-foreground">{module.summary}</span>
                </span>
              </li>
            ))}
          </ul>
        )}
        <Button size="xs" className="self-start" disabled={block !== null || !checked.size || running} onClick={() => void install()}>
          {running && <Spinner size="sm" />} {t(running ? 'klipperModules.installing' : 'klipperModules.install')}
        </Button>
      </>
    );
  }

  return (
    <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4 text-xs" data-testid="klipper-modules">
      <span className="text-sm font-medium">{t('klipperModules.title')}</span>
      {body}
      {outcome?.kind === 'refused' && <p className="text-red-400">{outcome.message}</p>}
      {outcome?.kind === 'done' && outcome.installed.length > 0 && (
        <div className="flex flex-col gap-1">
          <span className="font-medium">{t('klipperModules.reportTitle')}</span>
          {outcome.installed.map((module) => (
            <div key={module.id} className="flex flex-col">
              <span className="font-mono">{module.id}</span>
              {module.files.map((file) => (
                <span key={file.file} className="pl-3 text-muted-foreground">
                  {file.file} — {OUTCOMES.includes(file.outcome) ? t(`klipperModules.outcome.${file.outcome}`) : file.outcome}
                </span>
              ))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

/** The panel, only when the companion is reached through its own endpoint and offers modules. */
export default function KlipperModulesSlot() {
  const companion = useCompanionInfo();
  return companion.present && companion.viaDaemon && companion.features.includes('klipper-modules') ? <KlipperModulesPanel /> : null;
}
