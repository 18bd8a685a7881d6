// Printer page entry: find the printer, resolve its endpoint, show the
// waiting, sign-in or failure screen until one answers, then connect and
// mount the page shell.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router-dom';
import { useAuth } from '../../services/session/AuthProvider';
import { usePrinterContext, type PrinterRecord } from '../../services/printers';
import { Button, Spinner } from '../../kit';
import { backendApi } from '../../services/hub/backendApi';
import { logger } from '../../framework/logger';
import { usePrinterCredentials } from '../../services/printers/credentials/usePrinterCredentials';
import {
  cachedEndpoint,
  COMPANION_PROXY_PORT,
  endpointBearerToken,
  hubDeviceIdOf,
  isCloudProxyPort,
  printerBaseUrl,
  printerTarget,
  resolvePrinterEndpoint,
  usesPairedToken,
  type Endpoint,
  type EndpointTarget,
  type ResolveOptions,
} from '../../services/printers/moonraker/endpoint';
import { oneShotToken } from '../../services/printers/moonraker/moonrakerAuth';
import { MoonrakerProvider } from '../../services/printers/moonraker/MoonrakerProvider';
import { DashboardChartProvider } from '../widgets/DashboardChart';
import { companionInfoOf } from '../../services/printers/page/companion';
import { CompanionInfoProvider, HubDeviceProvider, PrinterNameProvider } from '../../services/printers/page/contexts';
import { findPrinterByRouteId } from '../../services/printers/routes';
import { PageErrorBoundary } from './PageErrorBoundary';
import { PrinterShell } from './PrinterShell';
import { PrinterSignIn } from './PrinterSignIn';
import { ToastProvider } from './ToastProvider';
import { useCompanionProbe, useEndpointWatcher, useModelDetection } from './usePageEffects';

type PageState = { kind: 'resolving' } | { kind: 'ok'; endpoint: Endpoint } | { kind: 'unauthorized' } | { kind: 'failed' };

const textOf = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : null);

function Screen({ title, hint, children, testId }: { title: string; hint?: string; children?: ReactNode; testId: string }) {
  return (
    <section className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center" data-testid={testId}>
      <h1 className="text-2xl">{title}</h1>
      {hint && <p className="max-w-md text-sm text-muted-foreground">{hint}</p>}
      {children}
    </section>
  );
}

function HomeButton() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <Button variant="outline" onClick={() => navigate('/')}>
      {t('common.home')}
    </Button>
  );
}

export function PrinterEntry() {
  const { t } = useTranslation();
  const { id = '' } = useParams();
  const { printers } = usePrinterContext();
  const printer = findPrinterByRouteId(printers, id);
  if (!printer) {
    return (
      <Screen testId="printer-not-found" title={t('printer.notFound')} hint={t('printer.checkVpn')}>
        <HomeButton />
      </Screen>
    );
  }
  const target = printerTarget(printer);
  if (!target) {
    return (
      <Screen testId="printer-no-ip" title={t('pp.noPrinterIp')} hint={t('pp.noVpnConnection')}>
        <HomeButton />
      </Screen>
    );
  }
  return <PrinterConnection key={`${printer.id}/${target.source}/${target.host}/${target.port ?? ''}`} printer={printer} baseTarget={target} />;
}

function PrinterConnection({ printer, baseTarget }: { printer: PrinterRecord; baseTarget: EndpointTarget }) {
  const { t } = useTranslation();
  const { authToken, refreshAuth } = useAuth();
  const isLocal = printer.source === 'local';
  const credentialsUrl = isLocal ? printerBaseUrl(baseTarget.host, baseTarget.port) : null;
  const creds = usePrinterCredentials(isLocal ? String(printer.id) : null, credentialsUrl);
  const [pairedToken, setPairedToken] = useState<string | null>(null);
  const [pairedReady, setPairedReady] = useState(!isLocal);
  const [revoked, setRevoked] = useState(false);
  const [retry, setRetry] = useState(0);
  const hubDeviceId = hubDeviceIdOf(printer);
  const target: EndpointTarget = useMemo(
    () => ({ ...baseTarget, credentials: creds.credentials, ...(creds.printerToken ? { printerToken: creds.printerToken } : {}) }),
    [baseTarget, creds.credentials, creds.printerToken],
  );
  const [state, setState] = useState<PageState>(() => {
    const cached = hubDeviceId === null ? cachedEndpoint(baseTarget, null) : null;
    return cached ? { kind: 'ok', endpoint: cached } : { kind: 'resolving' };
  });
  const latest = useRef({ target, pairedToken, state, creds, authToken, revoked, refreshAuth });
  latest.current = { target, pairedToken, state, creds, authToken, revoked, refreshAuth };
  const refreshHub = useCallback(() => void latest.current.refreshAuth(), []);

  useEffect(() => {
    if (!isLocal) return;
    let current = true;
    Promise.resolve()
      .then(() => backendApi.getPairedToken(String(printer.id)))
      .catch(() => null)
      .then((token) => {
        if (!current) return;
        setPairedToken(typeof token === 'string' && token ? token : null);
        setPairedReady(true);
      });
    return () => {
      current = false;
    };
  }, [isLocal, printer.id]);

  const isPairedEndpoint = useCallback((port: number) => usesPairedToken(latest.current.target, port) && !!latest.current.pairedToken, []);
  const markRevoked = useCallback(() => {
    logger.warn('[pair] принтер отверг токен пейринга — устройство отозвано');
    setRevoked(true);
  }, []);

  const resolveOptions = useCallback(
    (onUnauthorized: () => void): ResolveOptions => ({
      getAuthToken: () => latest.current.authToken,
      getPairedToken: () => latest.current.pairedToken,
      onUnauthorized,
    }),
    [],
  );

  const targetKey = JSON.stringify(target);
  useEffect(() => {
    if (!creds.ready || !pairedReady) return;
    let current = true;
    const cached = retry === 0 && hubDeviceId === null ? cachedEndpoint(latest.current.target, latest.current.pairedToken) : null;
    if (cached) {
      setState({ kind: 'ok', endpoint: cached });
      return;
    }
    setState({ kind: 'resolving' });
    const options = { ...resolveOptions(refreshHub), force: retry > 0 };
    void resolvePrinterEndpoint(latest.current.target, options).then((result) => {
      if (!current) return;
      setState(result.status === 'ok' ? { kind: 'ok', endpoint: result.endpoint } : { kind: result.status === 'unauthorized' ? 'unauthorized' : 'failed' });
    });
    return () => {
      current = false;
    };
  }, [targetKey, creds.ready, pairedReady, pairedToken, retry, hubDeviceId, resolveOptions, refreshHub]);

  const getAuthToken = useCallback(() => {
    const { state: now, target: current, pairedToken: paired, authToken: hub, revoked: gone } = latest.current;
    if (now.kind !== 'ok') return null;
    return endpointBearerToken(current, now.endpoint.port, { cloud: hub || null, paired: gone ? null : paired, printer: current.printerToken ?? null });
  }, []);
  const getApiKey = useCallback(() => {
    const credentials = latest.current.creds.credentials;
    return credentials?.kind === 'apiKey' ? credentials.apiKey : null;
  }, []);
  const resolveConnectToken = useCallback(async () => {
    const { state: now, target: current, pairedToken: paired, creds: stored, revoked: gone } = latest.current;
    if (now.kind !== 'ok' || current.source !== 'local') return null;
    if (usesPairedToken(current, now.endpoint.port) && paired && !gone) return { param: 'access_token', value: paired };
    if (current.printerToken) return { param: 'access_token', value: current.printerToken };
    if (stored.credentials?.kind === 'apiKey') {
      const token = await oneShotToken(now.endpoint.baseUrl, { 'X-Api-Key': stored.credentials.apiKey });
      return token ? { param: 'token', value: token } : null;
    }
    return null;
  }, []);
  // What a refused request means depends on where it went: the hub sign-in, the pairing or the printer login.
  const onRefused = useCallback(
    (port: number) => {
      const current = latest.current.target;
      if (isCloudProxyPort(current.source, port)) refreshHub();
      else if (isPairedEndpoint(port)) markRevoked();
      else if (current.source === 'local') void latest.current.creds.renew();
    },
    [isPairedEndpoint, markRevoked, refreshHub],
  );
  const onAuthError = useCallback(() => {
    const now = latest.current.state;
    if (now.kind === 'ok') onRefused(now.endpoint.port);
  }, [onRefused]);
  // The watcher's probes: the pairing, else the printer login, else the hub sign-in.
  const onWatchRefused = useCallback(() => {
    const now = latest.current.state;
    if (now.kind === 'ok' && isPairedEndpoint(now.endpoint.port)) markRevoked();
    else if (latest.current.target.source === 'local') void latest.current.creds.renew();
    else refreshHub();
  }, [isPairedEndpoint, markRevoked, refreshHub]);

  const isCloud = baseTarget.source === 'cloud';
  const port = state.kind === 'ok' ? state.endpoint.port : null;
  const probed = useCompanionProbe(baseTarget.host, isCloud && port === COMPANION_PROXY_PORT);
  const daemon = printer.source === 'local' ? printer.daemon : null;
  const companion = useMemo(() => companionInfoOf({ target, port, probed, daemon, pairedToken, revoked }), [target, port, probed, daemon, pairedToken, revoked]);

  if (state.kind === 'resolving') {
    return (
      <Screen testId="printer-connecting" title={t('pp.endpointResolving')}>
        <Spinner size="lg" />
      </Screen>
    );
  }
  if (state.kind === 'unauthorized' && credentialsUrl) {
    return (
      <Screen testId="printer-sign-in-screen" title={textOf(printer.name) ?? baseTarget.host}>
        <PrinterSignIn
          baseUrl={credentialsUrl}
          printerId={String(printer.id)}
          onAccepted={() => {
            creds.reload();
            setRetry((value) => value + 1);
          }}
        />
      </Screen>
    );
  }
  if (state.kind !== 'ok') {
    const hint = printer.printerVpnFailed ? t('remoteAccess.vpnFailed') : baseTarget.source === 'local' ? t('pp.endpointUnavailableHintLocal') : t('pp.endpointUnavailableHint');
    return (
      <Screen testId="printer-unreachable" title={t('pp.endpointUnavailable')} hint={hint}>
        <div className="flex gap-3">
          <Button onClick={() => setRetry((value) => value + 1)}>{t('common.retry')}</Button>
          <HomeButton />
        </div>
      </Screen>
    );
  }

  const printerId = textOf(printer.printer_serial) ?? String(printer.id);
  const printerName = textOf(printer.printer_name) ?? textOf(printer.printer_serial) ?? textOf(printer.name);
  return (
    <PageErrorBoundary>
      <MoonrakerProvider
        key={state.endpoint.baseUrl}
        baseUrl={state.endpoint.baseUrl}
        mode="remote"
        getAuthToken={getAuthToken}
        getApiKey={getApiKey}
        onAuthError={onAuthError}
        resolveConnectToken={resolveConnectToken}
      >
        <PageEffects
          target={target}
          endpoint={state.endpoint}
          printerId={printerId}
          hubToken={authToken || null}
          options={() => resolveOptions(onWatchRefused)}
          onEndpoint={(endpoint) => setState({ kind: 'ok', endpoint })}
        />
        <CompanionInfoProvider value={companion}>
          <PrinterNameProvider value={{ name: textOf(printer.printer_name) ?? textOf(printer.name), serial: textOf(printer.printer_serial) }}>
            <HubDeviceProvider value={hubDeviceId}>
              <ToastProvider>
                <DashboardChartProvider>
                  <PrinterShell printerId={printerId} deviceId={hubDeviceId ?? String(printer.id)} isLocal={isLocal} printerName={printerName} />
                </DashboardChartProvider>
              </ToastProvider>
            </HubDeviceProvider>
          </PrinterNameProvider>
        </CompanionInfoProvider>
      </MoonrakerProvider>
    </PageErrorBoundary>
  );
}

interface PageEffectsProps {
  target: EndpointTarget;
  endpoint: Endpoint;
  printerId: string;
  hubToken: string | null;
  options: () => ResolveOptions;
  onEndpoint: (endpoint: Endpoint) => void;
}

function PageEffects({ target, endpoint, printerId, hubToken, options, onEndpoint }: PageEffectsProps) {
  useEndpointWatcher(target, endpoint, options, onEndpoint);
  useModelDetection(printerId, hubToken);
  return null;
}
