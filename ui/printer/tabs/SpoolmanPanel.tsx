// Spools of the Spoolman service behind Moonraker, and the printer's active spool.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Spinner } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { spoolsOf, type Spool } from './spools';

export default function SpoolmanPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const { embedded } = useDashboardEmbed();
  const [connection, setConnection] = useState<{ connected: boolean; version: string } | null>(null);
  const [spools, setSpools] = useState<Spool[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [active, setActive] = useState<number | null>(null);
  const [busy, setBusy] = useState<number | null>(null);

  const check = useCallback(async () => {
    setConnection(null);
    const result = await client.get<{ version?: unknown }>('/server/spoolman/status', { maxRetries: 0 });
    setConnection({ connected: result.success, version: result.success && typeof result.data?.version === 'string' ? result.data.version.trim() : '' });
  }, [client]);
  useEffect(() => void check(), [check]);

  const load = useCallback(async () => {
    setSpools(null);
    try {
      const response = await client.fetch('/server/spoolman/proxy', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ request_method: 'GET', path: '/v1/spool' }),
      });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      setSpools(spoolsOf(await response.json()));
      setError(null);
    } catch (failure) {
      setSpools([]);
      setError(failure instanceof Error && failure.message ? failure.message : t('pp.spoolLoadError'));
    }
    const id = await client.get<{ spool_id?: unknown }>('/server/spoolman/spool_id', { maxRetries: 0 });
    if (id.success) setActive(typeof id.data?.spool_id === 'number' ? id.data.spool_id : null);
  }, [client, t]);
  useEffect(() => {
    if (connection?.connected) void load();
  }, [connection?.connected, load]);

  const choose = async (spool: Spool) => {
    setBusy(spool.id);
    const clearing = spool.id === active;
    const result = await client.post('/server/spoolman/spool_id', clearing ? undefined : { spool_id: spool.id }, { maxRetries: 0 });
    setBusy(null);
    if (result.success) setActive(clearing ? null : spool.id);
    else setError(result.error || t('pp.spoolSelectError'));
  };

  if (!connection)
    return (
      <p className="flex items-center gap-2 p-3 text-xs text-muted-foreground" data-testid="tab-spoolman">
        <Spinner size="sm" /> {t('pp.checkingSpoolman')}
      </p>
    );
  if (!connection.connected)
    return (
      <div className="flex flex-col items-start gap-2 p-3 text-xs" data-testid="tab-spoolman">
        <span className="text-sm font-medium">Spoolman</span>
        <p>{t('pp.spoolmanNotConnected')}</p>
        <p className="text-muted-foreground">{t('pp.spoolmanSetupHint')}</p>
        <Button size="xs" variant="outline" onClick={() => void check()}>
          {t('pp.checkAgain')}
        </Button>
      </div>
    );
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="tab-spoolman">
      <div className="flex items-center gap-2">
        {!embedded && <span className="text-sm font-medium">Spoolman</span>}
        {!embedded && connection.version && <span className="text-muted-foreground">v{connection.version}</span>}
        <Button size="xs" variant="ghost" className="ml-auto" title={t('common.refresh')} aria-label={t('common.refresh')} onClick={() => void load()}>
          ⟳
        </Button>
      </div>
      {error && <p className="text-red-400">{error}</p>}
      {spools === null ? (
        <p className="flex items-center gap-2 text-muted-foreground">
          <Spinner size="sm" /> {t('pp.loadingSpools')}
        </p>
      ) : !spools.length ? (
        !error && <p className="text-muted-foreground">{t('pp.noSpools')}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {spools.map((spool) => (
            <li key={spool.id} className="flex items-center gap-3 rounded-lg border border-white/10 px-3 py-2" data-testid={`spool-${spool.id}`}>
              <span className="h-6 w-6 shrink-0 rounded-full border border-white/20" style={{ background: spool.colour }} />
              <span className="flex min-w-0 flex-1 flex-col gap-1">
                <span className="flex items-center gap-2">
                  <span className="truncate font-medium">{spool.name}</span>
                  {spool.id === active && <span className="rounded bg-green-500/15 px-1.5 text-green-400">{t('pp.active')}</span>}
                </span>
                <span className="text-muted-foreground">
                  {[spool.material, spool.vendor].filter(Boolean).join(' · ')} · {Math.round(spool.remaining)}g / {spool.initial}g
                  {spool.diameter !== null && ` · ${spool.diameter}mm`}
                </span>
                <span className="h-1 overflow-hidden rounded bg-white/10">
                  <span className="block h-full" style={{ width: `${spool.fill}%`, background: spool.colour }} />
                </span>
              </span>
              <Button
                size="xs"
                variant={spool.id === active ? 'default' : 'outline'}
                disabled={!canControl || busy !== null}
                onClick={() => void choose(spool)}
                data-testid={`spool-select-${spool.id}`}
              >
                {busy === spool.id && <Spinner size="sm" />} {t(spool.id === active ? 'pp.active' : 'pp.select')}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
