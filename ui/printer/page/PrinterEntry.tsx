// Printer page entry: find the printer, resolve its endpoint, show the
// waiting, sign-in or failure screen until one answers, then connect.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router-dom';
import { usePrinterContext } from '../../fleet';
import type { LocalPrinter } from '../../fleet';
import { Button, Spinner } from '../../kit';
import { backendApi } from '../../shell/backendApi';
import { usePrinterCredentials } from '../credentials/usePrinterCredentials';
import {
  cachedEndpoint,
  COMPANION_PROXY_PORT,
  endpointBearerToken,
  MOONRAKER_PORT,
  resolvePrinterEndpoint,
  usesPairedToken,
  type Endpoint,
  type EndpointTarget,
} from '../moonraker/endpoint';
import { oneShotToken } from '../moonraker/moonrakerAuth';
import { MoonrakerProvider } from '../moonraker/MoonrakerProvider';
import { PrinterSignIn } from './PrinterSignIn';
import { PrinterStatusView } from './PrinterStatusView';

type PageState = { kind: 'resolving' } | { kind: 'ok'; endpoint: Endpoint } | { kind: 'unauthorized' } | { kind: 'failed' };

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
  const printer = printers.find((record) => String(record.id) === id || (record.printer_serial != null && String(record.printer_serial) === id));
  if (!printer) {
    return (
      <Screen testId="printer-not-found" title={t('printer.notFound')} hint={t('printer.checkVpn')}>
        <HomeButton />
      </Screen>
    );
  }
  if (printer.source !== 'local') {
    return (
      <Screen testId="printer-no-ip" title={t('pp.noPrinterIp')} hint={t('pp.noVpnConnection')}>
        <HomeButton />
      </Screen>
    );
  }
  return <LocalPrinterPage key={`${printer.id}/local/${printer.host}/${printer.port ?? ''}`} printer={printer} />;
}

function LocalPrinterPage({ printer }: { printer: LocalPrinter }) {
  const { t } = useTranslation();
  const credentialsUrl = `http://${printer.host}:${printer.port ?? MOONRAKER_PORT}`;
  const creds = usePrinterCredentials(printer.id, credentialsUrl);
  const [pairedToken, setPairedToken] = useState<string | null>(null);
  const [pairedReady, setPairedReady] = useState(false);
  const [revoked, setRevoked] = useState(false);
  const [retry, setRetry] = useState(0);
  const target: EndpointTarget = {
    source: 'local',
    host: printer.host,
    port: printer.port,
    credentials: creds.credentials,
    ...(creds.printerToken ? { printerToken: creds.printerToken } : {}),
  };
  const [state, setState] = useState<PageState>(() => {
    const cached = cachedEndpoint(target, null);
    return cached ? { kind: 'ok', endpoint: cached } : { kind: 'resolving' };
  });
  const latest = useRef({ target, pairedToken, state, creds });
  latest.current = { target, pairedToken, state, creds };

  useEffect(() => {
    let current = true;
    Promise.resolve()
      .then(() => backendApi.getPairedToken(printer.id))
      .catch(() => null)
      .then((token) => {
        if (!current) return;
        setPairedToken(typeof token === 'string' && token ? token : null);
        setPairedReady(true);
      });
    return () => {
      current = false;
    };
  }, [printer.id]);

  const targetKey = JSON.stringify(target);
  useEffect(() => {
    if (!creds.ready || !pairedReady) return;
    let current = true;
    const cached = retry === 0 ? cachedEndpoint(latest.current.target, pairedToken) : null;
    if (cached) {
      setState({ kind: 'ok', endpoint: cached });
      return;
    }
    setState({ kind: 'resolving' });
    void resolvePrinterEndpoint(latest.current.target, { getPairedToken: () => pairedToken, force: retry > 0 }).then((result) => {
      if (!current) return;
      setState(result.status === 'ok' ? { kind: 'ok', endpoint: result.endpoint } : { kind: result.status === 'unauthorized' ? 'unauthorized' : 'failed' });
    });
    return () => {
      current = false;
    };
  }, [targetKey, creds.ready, pairedReady, pairedToken, retry]);

  const getAuthToken = useCallback(() => {
    const { state: now, target: current, pairedToken: paired } = latest.current;
    if (now.kind !== 'ok') return null;
    return endpointBearerToken(current, now.endpoint.port, { cloud: null, paired: revoked ? null : paired, printer: current.printerToken ?? null });
  }, [revoked]);
  const getApiKey = useCallback(() => {
    const credentials = latest.current.creds.credentials;
    return credentials?.kind === 'apiKey' ? credentials.apiKey : null;
  }, []);
  const resolveConnectToken = useCallback(async () => {
    const { state: now, target: current, pairedToken: paired, creds: stored } = latest.current;
    if (now.kind !== 'ok') return null;
    if (usesPairedToken(current, now.endpoint.port) && paired && !revoked) return { param: 'access_token', value: paired };
    if (current.printerToken) return { param: 'access_token', value: current.printerToken };
    if (stored.credentials?.kind === 'apiKey') {
      const token = await oneShotToken(now.endpoint.baseUrl, { 'X-Api-Key': stored.credentials.apiKey });
      return token ? { param: 'token', value: token } : null;
    }
    return null;
  }, [revoked]);
  const onAuthError = useCallback(() => {
    const { state: now, target: current } = latest.current;
    if (now.kind !== 'ok') return;
    if (usesPairedToken(current, now.endpoint.port) && now.endpoint.port === COMPANION_PROXY_PORT) {
      setRevoked(true);
      return;
    }
    void latest.current.creds.renew();
  }, []);

  if (state.kind === 'resolving') {
    return (
      <Screen testId="printer-connecting" title={t('pp.endpointResolving')}>
        <Spinner size="lg" />
      </Screen>
    );
  }
  if (state.kind === 'unauthorized') {
    return (
      <Screen testId="printer-sign-in-screen" title={printer.name}>
        <PrinterSignIn
          baseUrl={credentialsUrl}
          printerId={printer.id}
          onAccepted={() => {
            creds.reload();
            setRetry((value) => value + 1);
          }}
        />
      </Screen>
    );
  }
  if (state.kind === 'failed') {
    return (
      <Screen testId="printer-unreachable" title={t('pp.endpointUnavailable')} hint={t('pp.endpointUnavailableHintLocal')}>
        <div className="flex gap-3">
          <Button onClick={() => setRetry((value) => value + 1)}>{t('common.retry')}</Button>
          <HomeButton />
        </div>
      </Screen>
    );
  }
  return (
    <MoonrakerProvider
      key={state.endpoint.baseUrl}
      baseUrl={state.endpoint.baseUrl}
      mode="remote"
      getAuthToken={getAuthToken}
      getApiKey={getApiKey}
      onAuthError={onAuthError}
      resolveConnectToken={resolveConnectToken}
    >
      <PrinterStatusView printerName={printer.name} route={{ printerId: printer.id, model: printer.catalogModelKey ?? null, deviceId: printer.hubDeviceId ?? null }} />
    </MoonrakerProvider>
  );
}
