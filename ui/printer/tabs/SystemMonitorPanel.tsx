// The printer host: load, memory, temperature, disk, uptime and connections,
// with host reboot and shutdown behind a confirmation.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, formatNumber, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePolling } from '../hooks/usePolling';
import { isObj } from '../../services/printers/moonraker/fields';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { useCommandFeedback } from '../widgets/useCommandFeedback';
import { dayForm, kibText, loadColour, procStatsOf, uptimeParts, withCpuSample, type ProcStats } from './systemStats';

const POLL_MS = 5000;

function Bar({ value, label }: { value: number; label: string }) {
  const clamped = Math.min(100, Math.max(0, value));
  return (
    <div className="flex items-center gap-2">
      <span className="w-16 text-muted-foreground">{label}</span>
      <span className="h-1.5 flex-1 overflow-hidden rounded bg-white/10">
        <span className="block h-full" style={{ width: `${clamped}%`, background: loadColour(clamped) }} />
      </span>
      <span className="w-12 text-right font-mono">{Math.round(clamped)}%</span>
    </div>
  );
}

export default function SystemMonitorPanel() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const embed = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const run = useCommandFeedback('system', 'pp.commandFailed.host');
  const [stats, setStats] = useState<ProcStats | null>(null);
  const [history, setHistory] = useState<number[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<{ model: string; cores: number | null; distribution: string; disk: string } | null>(null);
  const [acting, setActing] = useState(false);

  const load = useCallback(async () => {
    const result = await client.get('/machine/proc_stats', { maxRetries: 0 });
    if (result.success) {
      const next = procStatsOf(result.data);
      setStats(next);
      setHistory((current) => withCpuSample(current, next.cpu));
      setError(null);
    } else setError(result.error || t('pp.systemInfoLoadError'));
  }, [client, t]);
  usePolling(load, POLL_MS);
  useEffect(() => {
    let live = true;
    void client.get<{ system_info?: unknown }>('/machine/system_info', { maxRetries: 0 }).then((result) => {
      const system = result.success && isObj(result.data?.system_info) ? result.data.system_info : null;
      if (!live || !system) return;
      const cpu = isObj(system.cpu_info) ? system.cpu_info : {};
      const distribution = isObj(system.distribution) ? system.distribution : {};
      const sd = isObj(system.sd_info) ? system.sd_info : {};
      setInfo({
        model: typeof cpu.model === 'string' ? cpu.model : '',
        cores: typeof cpu.cpu_count === 'number' ? cpu.cpu_count : null,
        distribution: typeof distribution.name === 'string' ? distribution.name : '',
        disk: typeof sd.capacity === 'string' ? sd.capacity : '',
      });
    });
    return () => {
      live = false;
    };
  }, [client]);

  const hostAction = async (messageKey: string, call: () => Promise<Result<unknown>>) => {
    if (!(await confirm({ title: t(messageKey === 'pp.rebootHostConfirm' ? 'pp.rebootHost' : 'pp.shutdownHost'), message: t(messageKey), danger: true }))) return;
    setActing(true);
    await run(async () => {
      const result = await call();
      if (!result.success) throw new Error(result.error);
    });
    setActing(false);
  };

  const narrow = embed.isNarrowEmbed(420);
  const memory = stats?.memory;
  const up = uptimeParts(stats?.uptime ?? 0);
  const uptime = [
    up.days > 0 ? `${up.days} ${t(`pp.days_${dayForm(up.days)}`)}` : null,
    up.hours > 0 ? `${up.hours} ${t('pp.hoursShort')}` : null,
    up.minutes > 0 || (up.days === 0 && up.hours === 0) ? `${up.minutes} ${t('pp.minutesShort')}` : null,
  ]
    .filter(Boolean)
    .join(' ');
  const units = { gb: t('pp.gb'), mb: t('pp.mb'), kb: t('pp.kb') };
  const peak = Math.max(1, ...history);
  const points = history.map((value, index) => `${(index / Math.max(1, history.length - 1)) * 200},${40 - (value / peak) * 40}`).join(' ');

  return (
    <section className="flex flex-col gap-3 rounded-2xl border border-white/10 bg-white/[0.03] p-4 text-xs" data-testid="system-monitor">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.systemMonitor')}</span>
        <Button
          size="xs"
          variant="outline"
          className="ml-auto"
          disabled={acting}
          title={t('pp.rebootHost')}
          onClick={() => void hostAction('pp.rebootHostConfirm', () => client.rebootHost())}
          data-testid="host-reboot"
        >
          ⟲{!narrow && ` ${t('pp.rebootHost')}`}
        </Button>
        <Button
          size="xs"
          variant="destructive"
          disabled={acting}
          title={t('pp.shutdownHost')}
          onClick={() => void hostAction('pp.shutdownHostConfirm', () => client.shutdownHost())}
        >
          ■{!narrow && ` ${t('pp.shutdownHost')}`}
        </Button>
      </div>
      {error && !stats && <p className="text-red-400">{error}</p>}
      {info && <p className="text-muted-foreground">{[info.model, info.distribution].filter(Boolean).join(' | ')}</p>}
      {stats && (
        <>
          <div className="flex flex-col gap-1">
            <span className="flex justify-between">
              <span>{t('pp.cpuLoad')}</span>
              <span className="text-muted-foreground">{t('pp.coresCount', { count: info?.cores ?? stats.cores.length })}</span>
            </span>
            <Bar value={stats.cpu ?? 0} label="CPU" />
            {stats.cores.map(([key, value]) => (
              <Bar key={key} value={value} label={key} />
            ))}
          </div>
          {history.length >= 2 && (
            <figure className="flex flex-col gap-1">
              <figcaption className="flex justify-between text-muted-foreground">
                <span>{t('pp.cpuHistory', { count: history.length })}</span>
                <span>
                  {t('pp.max')} {Math.round(Math.max(...history))}%
                </span>
              </figcaption>
              <svg viewBox="0 0 200 40" className="h-10 w-full" preserveAspectRatio="none">
                <polygon points={`0,40 ${points} 200,40`} fill={`${loadColour(history.at(-1)!)}33`} />
                <polyline points={points} fill="none" stroke={loadColour(history.at(-1)!)} strokeWidth="1.5" />
              </svg>
            </figure>
          )}
          <dl className="grid grid-cols-2 gap-x-4 gap-y-1">
            <dt className="text-muted-foreground">{t('pp.memory')}</dt>
            <dd className="font-mono">
              {memory?.total
                ? `${Math.round((memory.used / memory.total) * 100)}% · ${kibText(memory.used, units, i18n.language)} / ${kibText(memory.total, units, i18n.language)}`
                : t('pp.noData')}
            </dd>
            <dt className="text-muted-foreground">{t('pp.cpuTemp')}</dt>
            <dd className="font-mono" style={{ color: loadColour(stats.cpuTemp) }}>
              {stats.cpuTemp === null ? '—' : `${formatNumber(stats.cpuTemp, 1, i18n.language)}°C`}
            </dd>
            {info?.disk && (
              <>
                <dt className="text-muted-foreground">{t('pp.disk')}</dt>
                <dd className="font-mono">{info.disk}</dd>
              </>
            )}
            <dt className="text-muted-foreground">{t('pp.uptime')}</dt>
            <dd className="font-mono" data-testid="host-uptime">
              {uptime}
            </dd>
            <dt className="text-muted-foreground">WebSocket</dt>
            <dd className="font-mono">{t('pp.connectionsShort', { count: stats.connections })}</dd>
          </dl>
        </>
      )}
      {dialog}
    </section>
  );
}
