// The `/vpn` page: the tunnel's state with connect, reconnect and disconnect,
// the automatic-connection switch, a short description and the diagnostics.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../services/session/AuthProvider';
import { Badge, Button, Card, Switch, cn } from '../kit';
import { backendApi, parseVPNStatus } from '../services/hub/backendApi';
import { logger } from '../framework/logger';
import { addressOf, answersConnected, displayedState, formatTraffic, handshakeLine, recordField, routesOf, serverOf, type DisplayedState, type Line } from './diagnostics';
import { disconnectIntent } from '../services/vpn/disconnectIntent';
import { failureText, isKeyMismatch } from '../services/vpn/errors';
import { useVPN } from '../services/vpn/VPNProvider';
import { useVPNStatus } from '../services/vpn/VPNStatusProvider';

const BUSY_TAIL_MS = 1_000;
const RECONNECT_PAUSE_MS = 1_000;

const STATE_LOOK: Record<DisplayedState, { key: string; colour: string }> = {
  connected: { key: 'vpn.statusConnected', colour: 'var(--color-good)' },
  connecting: { key: 'vpn.statusConnecting', colour: 'var(--color-interactive)' },
  error: { key: 'vpn.statusError', colour: 'var(--color-destructive)' },
  disconnected: { key: 'vpn.statusDisconnected', colour: 'var(--color-warn)' },
};

const isMac = () => navigator.userAgent.toLowerCase().includes('mac');
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function StatusLight({ state }: { state: DisplayedState }) {
  const colour = STATE_LOOK[state].colour;
  return (
    <span data-vpn-light={state} className="relative flex h-16 w-16 shrink-0 items-center justify-center" aria-hidden>
      {state === 'connecting' ? (
        <span className="absolute inset-0 animate-spin rounded-full border-4 border-transparent" style={{ borderTopColor: colour }} />
      ) : (
        <span className="absolute inset-0 rounded-full border-4" style={{ borderColor: colour, opacity: state === 'disconnected' ? 0.35 : 1 }} />
      )}
      <span className="h-6 w-6 rounded-full" style={{ background: colour, opacity: state === 'disconnected' ? 0.35 : 1 }} />
    </span>
  );
}

function useBusyAction() {
  const [busy, setBusy] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const run = useCallback(async (action: () => Promise<void>) => {
    clearTimeout(timer.current);
    setBusy(true);
    try {
      await action();
    } finally {
      timer.current = setTimeout(() => setBusy(false), BUSY_TAIL_MS);
    }
  }, []);
  return { busy, run };
}

function StateCard() {
  const { t } = useTranslation();
  const { status } = useVPNStatus();
  const { wireGuardStep, handlePublicKeyMismatch } = useVPN();
  const { authToken } = useAuth();
  const { busy, run } = useBusyAction();
  const shown = displayedState(status);
  const look = STATE_LOOK[shown];

  const fail = useCallback(
    async (text: string) => {
      if (isKeyMismatch(text)) return handlePublicKeyMismatch();
      try {
        if (answersConnected(await backendApi.vpnStatus())) {
          logger.info('VPN actually connected despite error — ignoring');
          return;
        }
      } catch {
        // the alert below tells the user
      }
      window.alert(`${t('vpn.connectError')} ${text}`);
    },
    [handlePublicKeyMismatch, t],
  );

  const connect = useCallback(async () => {
    disconnectIntent.clearDisconnectRequest();
    try {
      const reply = parseVPNStatus(await backendApi.quickConnect(authToken));
      if (reply.status !== 'error') return;
      logger.error('VPN connect returned error:', reply.error);
      if (isKeyMismatch(reply.error)) return handlePublicKeyMismatch();
      await fail(reply.error || 'VPN connection failed');
    } catch (error) {
      await fail(failureText(error));
    }
  }, [authToken, fail, handlePublicKeyMismatch]);

  const disconnect = useCallback(async () => {
    await disconnectIntent.requestDisconnect();
    try {
      await backendApi.stopVPN();
    } catch (error) {
      window.alert(`${t('vpn.disconnectError')} ${failureText(error)}`);
    }
  }, [t]);

  const [label, setLabel] = useState<'connect' | 'reconnect' | 'disconnect' | null>(null);
  const act = (which: 'connect' | 'reconnect' | 'disconnect', action: () => Promise<void>) => () => {
    setLabel(which);
    void run(action);
  };
  const reconnect = async () => {
    await disconnect();
    await pause(RECONNECT_PAUSE_MS);
    await connect();
  };

  return (
    <Card padding="lg" data-vpn-state={shown}>
      <div className="flex items-center gap-6">
        <StatusLight state={shown} />
        <div className="min-w-0 flex-1">
          <h2 className="text-[22px] font-semibold" style={{ color: look.colour }}>
            {t(look.key)}
          </h2>
          {shown === 'connecting' && wireGuardStep && <p className="mt-1 text-sm text-muted-foreground">{wireGuardStep}</p>}
          {status.error && <p className="mt-1 break-words text-sm text-destructive">{status.error}</p>}
        </div>
        <div className="flex gap-3">
          {(shown === 'disconnected' || shown === 'error') && (
            <Button disabled={busy} onClick={act('connect', connect)}>
              {busy && label === 'connect' ? t('vpn.connecting') : t('vpn.connectVPN')}
            </Button>
          )}
          {shown === 'connected' && (
            <>
              <Button variant="outline" disabled={busy} onClick={act('reconnect', reconnect)}>
                {busy && label === 'reconnect' ? t('vpn.reconnecting') : t('vpn.reconnect')}
              </Button>
              <Button variant="destructive" disabled={busy} onClick={act('disconnect', disconnect)}>
                {busy && label === 'disconnect' ? t('vpn.disconnecting') : t('vpn.disconnectVPN')}
              </Button>
            </>
          )}
        </div>
      </div>
    </Card>
  );
}

function AutoConnectCard() {
  const { t } = useTranslation();
  const [on, setOn] = useState(false);
  useEffect(() => {
    let current = true;
    backendApi
      .settingsGet('vpn_auto_connect')
      .then((value) => current && typeof value === 'boolean' && setOn(value))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  const [unsaved, setUnsaved] = useState<string | null>(null);
  // The switch moves at once; a save the backend refused moves it back and says why.
  const flip = () => {
    const next = !on;
    setOn(next);
    setUnsaved(null);
    backendApi.settingsSet('vpn_auto_connect', next).catch((error: unknown) => {
      setOn(!next);
      setUnsaved(String(error));
    });
  };
  return (
    <Card padding="md" className="cursor-pointer" onClick={flip} data-vpn-auto-connect={on}>
      <div className="flex items-center justify-between gap-4">
        <div>
          <h3 className="font-semibold">{t('vpn.autoConnect')}</h3>
          <p className="mt-1 text-sm text-muted-foreground">{t('vpn.autoConnectDesc')}</p>
          {unsaved && (
            <p role="alert" className="mt-1 text-sm text-destructive">
              {t('vpn.autoConnectNotSaved', { reason: unsaved })}
            </p>
          )}
        </div>
        <span onClick={(event) => event.stopPropagation()}>
          <Switch checked={on} onCheckedChange={flip} aria-label={t('vpn.autoConnect')} />
        </span>
      </div>
    </Card>
  );
}

function AboutCard() {
  const { t } = useTranslation();
  return (
    <Card padding="md">
      <h3 className="mb-3 font-semibold">{t('vpn.aboutVPN')}</h3>
      <ul className="flex flex-col gap-2 text-sm text-muted-foreground">
        {(['security', 'speed', 'convenience'] as const).map((item) => (
          <li key={item}>
            <span className="font-semibold text-accent-purple">{t(`vpn.${item}`)}</span> {t(`vpn.${item}Desc`)}
          </li>
        ))}
      </ul>
    </Card>
  );
}

function Row({ label, children, tone }: { label: string; children: React.ReactNode; tone?: Line['tone'] }) {
  return (
    <div className="flex gap-4 py-1 text-sm">
      <span className="w-48 shrink-0 text-muted-foreground">{label}</span>
      <span className={cn('min-w-0 break-words', tone === 'good' && 'text-good', tone === 'warn' && 'text-warn')}>{children}</span>
    </div>
  );
}

/** The tunnel's configuration and counters, read again whenever the state the page shows changes. */
function DiagnosticsCard() {
  const { t, i18n } = useTranslation();
  const shown = displayedState(useVPNStatus().status);
  const [config, setConfig] = useState<unknown>(null);
  const [runtime, setRuntime] = useState<unknown>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);
  // Only the newest read is shown: one started before a state change may answer after it.
  const generation = useRef(0);

  const read = useCallback(async () => {
    const current = ++generation.current;
    setReading(true);
    const nextConfig = await backendApi.getVpnConfig().catch(() => null);
    let nextRuntime: unknown = null;
    let nextFailure: string | null = null;
    try {
      nextRuntime = await backendApi.runtimeStatus();
    } catch (error) {
      nextFailure = failureText(error);
    }
    if (!mounted.current || current !== generation.current) return;
    setConfig(nextConfig);
    setRuntime(nextRuntime);
    setFailure(nextFailure);
    setReading(false);
  }, []);
  useEffect(() => {
    void read();
  }, [read, shown]);

  const handshake = handshakeLine(failure, recordField(runtime, 'handshake_age_sec'));
  const routes = routesOf(recordField(config, 'allowed_ips'));
  const bytes = (key: string) => {
    const value = recordField(runtime, key);
    return typeof value === 'number' ? formatTraffic(value, i18n.language) : '—';
  };
  const iface = recordField(runtime, 'interface');
  return (
    <Card padding="md" data-vpn-diagnostics>
      <div className="mb-3 flex items-center justify-between">
        <h3 className="font-semibold">{t('vpn.diagnostics.title')}</h3>
        <Button variant="outline" size="xs" disabled={reading} onClick={() => void read()}>
          {reading ? t('vpn.diagnostics.reading') : t('common.refresh')}
        </Button>
      </div>
      <Row label={t('vpn.diagnostics.handshake')} tone={handshake.tone}>
        {t(handshake.key, handshake.values)}
      </Row>
      {runtime !== null && (
        <>
          <Row label={t('vpn.diagnostics.received')}>{bytes('rx_bytes')}</Row>
          <Row label={t('vpn.diagnostics.sent')}>{bytes('tx_bytes')}</Row>
          <Row label={t('vpn.diagnostics.interface')}>{typeof iface === 'string' ? iface : '—'}</Row>
        </>
      )}
      <Row label={t('vpn.diagnostics.address')}>{addressOf(config)}</Row>
      <Row label={t('vpn.diagnostics.server')}>{serverOf(config, runtime)}</Row>
      <Row label={t('vpn.diagnostics.routes', { count: routes.length })} tone={routes.length === 0 ? 'warn' : undefined}>
        {routes.length ? routes.join(', ') : t('vpn.diagnostics.emptyRoutes')}
      </Row>
    </Card>
  );
}

export function VPNPage() {
  const { t } = useTranslation();
  return (
    <section className="mx-auto flex w-full max-w-[900px] flex-col gap-5 py-6">
      <header>
        <div className="flex items-center gap-3">
          <h1 className="text-2xl font-semibold">{t('vpn.title')}</h1>
          <Badge>{t('vpn.native')}</Badge>
        </div>
        <p className="mt-1 text-muted-foreground">
          {t('vpn.subtitle')} {t(isMac() ? 'vpn.macExtension' : 'vpn.winExtension')}
        </p>
      </header>
      <StateCard />
      <AutoConnectCard />
      <AboutCard />
      <DiagnosticsCard />
    </section>
  );
}
