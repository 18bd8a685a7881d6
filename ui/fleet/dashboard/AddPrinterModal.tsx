// The one way to add a printer: by serial at the hub (activate or one-time
// code), a Klipper printer on the local network, found by a scan of this
// computer's subnets or entered by address, or, while the Bambu context is
// enabled, a Bambu printer heard on the network.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Box, CheckCircle2, Cloud, Network } from 'lucide-react';
import { Button, Input, Modal } from '../../kit';
import { PrinterCredentialsForm } from '../../printer/credentials/PrinterCredentialsForm';
import type { PrinterCredentials } from '../../services/printers/credentials/store';
import { addFailureKey } from '../../services/printers/addLocalPrinter';
import { printerBaseUrl } from '../../services/printers/endpoint';
import { probeAuthKind } from '../../services/printers/moonraker/moonrakerAuth';
import { backendApi } from '../../services/hub/backendApi';
import { logger } from '../../framework/logger';
import { parsePrinterAddress } from '../../services/hub/printerNetwork';
import { usePrinterContext } from '../../services/printers/PrinterProvider';
import type { LocalPrinter } from '../../services/printers/printerRecord';
import { useBambu } from '../../bambu';
import { currentGateInput, gatesFor, isWindowsAgent, type GateInput } from '../../services/printers/bambu/gates';
import { BambuLevel, BambuSend, type BambuPlatform } from './BambuSteps';
import { ButtonRow, ChoiceCard, ErrorBox } from './dialogs';
import { hubErrorText } from './errorText';
import { activateDevice, registerBySerial, verifyOtp, type Registration } from './hubDeviceRequests';
import { scanCandidates, scanNetwork, type ScanHit, type ScanProgress } from './lanScan';
import { PrinterModelPicker } from './PrinterModelPicker';

type Step = 'choice' | 'serial' | 'activate' | 'otp' | 'local' | 'bambu-level' | 'bambu-send' | 'success';
type SuccessKind = 'bambu' | undefined;
const SUCCESS_CLOSE_MS = 2000;

export interface AddPrinterModalProps {
  isOpen: boolean;
  onClose: () => void;
  onSuccess: (kind?: string) => void;
  authToken: string | null;
  onUnauthorized?: () => void;
  /** Tests only: the platform in place of the page's own. */
  platform?: GateInput;
}

function bambuPlatformOf(input: GateInput): BambuPlatform {
  const connect = gatesFor(input).bambuPlatform;
  return { connect, windows: connect && isWindowsAgent(input.userAgent) };
}

interface Prefill {
  name: string;
  host: string;
  port: number | null;
  needsApiKey: boolean;
  noticeKey: string | null;
}

function InfoBox({ title, tone = 'purple', children, testId }: { title: string; tone?: 'purple' | 'green'; children: React.ReactNode; testId?: string }) {
  const colours = tone === 'green' ? 'border-emerald-500/30 bg-emerald-500/5' : 'border-primary/30 bg-primary/5';
  return (
    <div className={`rounded-xl border p-4 text-sm ${colours}`} data-testid={testId}>
      <strong className="mb-1 block">{title}</strong>
      {children}
    </div>
  );
}

function useLanScan() {
  const [state, setState] = useState<{ running: boolean; hits: ScanHit[]; progress: ScanProgress; unavailable: boolean; finished: boolean }>({
    running: false,
    hits: [],
    progress: { completed: 0, total: 0 },
    unavailable: false,
    finished: false,
  });
  const controller = useRef<AbortController | null>(null);
  const stop = useCallback(() => {
    controller.current?.abort();
    controller.current = null;
    setState((s) => ({ ...s, running: false }));
  }, []);
  const start = useCallback(async () => {
    controller.current?.abort();
    const mine = new AbortController();
    controller.current = mine;
    setState({ running: true, hits: [], progress: { completed: 0, total: 0 }, unavailable: false, finished: false });
    let addresses: string[];
    try {
      addresses = await backendApi.localIpv4Addresses();
    } catch {
      logger.warn('[lan-scan] адреса интерфейсов недоступны — только ручной ввод');
      if (!mine.signal.aborted) setState((s) => ({ ...s, running: false, unavailable: true, finished: true }));
      return;
    }
    const candidates = scanCandidates(Array.isArray(addresses) ? addresses : []);
    if (!candidates.length) {
      logger.warn('[lan-scan] ни одной частной подсети — сканировать нечего');
      if (!mine.signal.aborted) setState((s) => ({ ...s, running: false, unavailable: true, finished: true }));
      return;
    }
    setState((s) => ({ ...s, progress: { completed: 0, total: candidates.length } }));
    await scanNetwork(
      candidates,
      mine.signal,
      (hit) => setState((s) => ({ ...s, hits: [...s.hits, hit] })),
      (progress) => setState((s) => ({ ...s, progress })),
    );
    if (!mine.signal.aborted) setState((s) => ({ ...s, running: false, finished: true }));
  }, []);
  useEffect(() => () => controller.current?.abort(), []);
  return { ...state, start, stop };
}

function LocalSuccess({ onRemote, onDone }: { onRemote: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center gap-3 py-6" data-testid="add-local-success">
      <CheckCircle2 size={56} className="text-emerald-400" />
      <p className="text-lg">{t('addPrinter.success')}</p>
      <ButtonRow>
        <Button variant="outline" onClick={onRemote}>
          {t('remoteAccess.open')}
        </Button>
        <Button onClick={onDone}>{t('common.done')}</Button>
      </ButtonRow>
    </div>
  );
}

function LocalFlow({ onBack, onAdded }: { onBack: () => void; onAdded: (printer: LocalPrinter) => void }) {
  const { t } = useTranslation();
  const { addLocalPrinter } = usePrinterContext();
  const scan = useLanScan();
  const [mode, setMode] = useState<'scan' | 'manual'>('scan');
  const [prefill, setPrefill] = useState<Prefill>({ name: '', host: '', port: null, needsApiKey: false, noticeKey: null });
  const [adding, setAdding] = useState<string | null>(null);
  const [scanError, setScanError] = useState<string | null>(null);
  const { start, stop } = scan;

  useEffect(() => {
    void start();
    return stop;
  }, [start, stop]);

  const openManual = useCallback(
    (next: Prefill) => {
      stop();
      setPrefill(next);
      setMode('manual');
    },
    [stop],
  );

  useEffect(() => {
    if (mode !== 'scan' || !scan.finished) return;
    if (scan.unavailable) openManual({ name: '', host: '', port: null, needsApiKey: false, noticeKey: 'addPrinter.scan.unavailable' });
    else if (!scan.hits.length) openManual({ name: '', host: '', port: null, needsApiKey: false, noticeKey: 'addPrinter.scan.nothingFoundManual' });
  }, [scan.finished, scan.unavailable, scan.hits.length, mode, openManual]);

  const addHit = async (hit: ScanHit) => {
    setAdding(`${hit.host}:${hit.port}`);
    setScanError(null);
    const result = await addLocalPrinter({ name: hit.name ?? '', host: hit.host, port: hit.port, credentials: null });
    setAdding(null);
    if (result.ok) {
      stop();
      return onAdded(result.printer);
    }
    if (result.reason === 'auth_required')
      return openManual({ name: hit.name ?? '', host: hit.host, port: hit.port, needsApiKey: true, noticeKey: 'addPrinter.local.auth_required' });
    setScanError(t(addFailureKey(result)));
  };

  if (mode === 'manual')
    return (
      <ManualForm
        key={JSON.stringify(prefill)}
        prefill={prefill}
        canRescan={!scan.unavailable}
        onRescan={() => {
          setMode('scan');
          void start();
        }}
        onBack={onBack}
        onAdded={onAdded}
      />
    );

  const { completed, total } = scan.progress;
  const percent = scan.running ? Math.max(2, total ? (completed / total) * 100 : 0) : 100;
  return (
    <div className="flex flex-col gap-3" data-testid="add-scan" data-running={scan.running}>
      <strong>{t(scan.running ? 'addPrinter.scan.searching' : 'addPrinter.scan.title')}</strong>
      <p className="text-sm text-muted-foreground">{t(scan.running ? 'addPrinter.scan.hint' : 'addPrinter.scan.doneHint')}</p>
      <div className="h-1.5 overflow-hidden rounded-full bg-white/10">
        <div className="h-full bg-primary transition-all" style={{ width: `${percent}%` }} />
      </div>
      <span className="text-xs text-muted-foreground" data-testid="scan-progress">
        {t('addPrinter.scan.progress', { completed, total })}
      </span>
      <div className="flex flex-col gap-2">
        {scan.hits.map((hit) => {
          const id = `${hit.host}:${hit.port}`;
          return (
            <button
              key={id}
              disabled={adding !== null}
              onClick={() => void addHit(hit)}
              data-testid="scan-hit"
              data-host={hit.host}
              className="flex items-center justify-between rounded-xl border border-white/10 px-4 py-3 text-left hover:border-primary/50 disabled:opacity-60"
            >
              <span className="flex flex-col">
                <strong>{hit.name ?? hit.host}</strong>
                <span className="text-xs text-muted-foreground">
                  {hit.name ? id : t('addPrinter.scan.port', { port: hit.port })}
                  {hit.needsAuth && ` · ${t('addPrinter.scan.needsKey')}`}
                </span>
              </span>
              <span className="text-sm text-accent-purple">{adding === id ? t('addPrinter.local.checking') : t('addPrinter.scan.add')}</span>
            </button>
          );
        })}
        {scan.finished && !scan.hits.length && <p className="text-sm text-muted-foreground">{t('addPrinter.scan.nothingFound')}</p>}
      </div>
      <ErrorBox message={scanError} />
      <button
        className="w-fit text-sm text-accent-purple hover:underline"
        onClick={() => openManual({ name: '', host: '', port: null, needsApiKey: false, noticeKey: null })}
        data-testid="scan-manual"
      >
        {t('addPrinter.scan.manualEntry')}
      </button>
      <ButtonRow>
        <Button
          variant="outline"
          onClick={() => {
            stop();
            onBack();
          }}
        >
          {t('addPrinter.back')}
        </Button>
        <Button variant="outline" disabled={scan.running} onClick={() => void start()}>
          {t(scan.running ? 'addPrinter.scan.searching' : 'addPrinter.scan.rescan')}
        </Button>
      </ButtonRow>
    </div>
  );
}

function ManualForm({
  prefill,
  canRescan,
  onRescan,
  onBack,
  onAdded,
}: {
  prefill: Prefill;
  canRescan: boolean;
  onRescan: () => void;
  onBack: () => void;
  onAdded: (printer: LocalPrinter) => void;
}) {
  const { t } = useTranslation();
  const { addLocalPrinter } = usePrinterContext();
  const [name, setName] = useState(prefill.name);
  const [host, setHost] = useState(prefill.host);
  const [portText, setPortText] = useState(prefill.port ? String(prefill.port) : '');
  const [showPort, setShowPort] = useState(false);
  const [modelKey, setModelKey] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [authKind, setAuthKind] = useState<'apiKey' | 'account' | null>(null);

  const askAuthKind = async (address: string, port: number | null) => setAuthKind((await probeAuthKind(printerBaseUrl(address, port))).kind);
  useEffect(() => {
    if (prefill.needsApiKey && prefill.host) void askAuthKind(prefill.host, prefill.port);
  }, [prefill]);

  const submit = async (credentials: PrinterCredentials | null, chosenModel: string | null) => {
    const address = parsePrinterAddress(host, portText);
    if (!address.ok) {
      if (address.reason === 'invalid_port') setShowPort(true);
      return setError(
        t(address.reason === 'empty' ? 'addPrinter.local.enterHost' : address.reason === 'invalid_port' ? 'addPrinter.local.invalidPort' : 'addPrinter.local.invalidHost'),
      );
    }
    setBusy(true);
    setError(null);
    const result = await addLocalPrinter({ name, host: address.host, port: address.port, credentials, catalogModelKey: chosenModel ?? modelKey });
    setBusy(false);
    if (result.ok) return onAdded(result.printer);
    setError(t(addFailureKey(result)));
    if (result.reason === 'auth_required') void askAuthKind(address.host, address.port);
  };

  return (
    <div className="flex flex-col gap-3" data-testid="add-manual">
      <div className="rounded-xl border border-primary/30 bg-primary/5 p-4 text-sm">
        <strong className="mb-1 block">{t('addPrinter.local.title')}</strong>
        <span data-testid="manual-notice">{t(prefill.noticeKey ?? 'addPrinter.local.subtitle')}</span>
      </div>
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit(null, null);
        }}
      >
        <Input label={t('addPrinter.local.name')} placeholder={t('addPrinter.local.namePlaceholder')} value={name} onChange={(e) => setName(e.target.value)} name="printer-name" />
        <Input label={t('addPrinter.local.host')} placeholder="192.168.1.50" value={host} onChange={(e) => setHost(e.target.value)} name="printer-host" />
        {showPort ? (
          <Input label={t('addPrinter.local.port')} value={portText} onChange={(e) => setPortText(e.target.value)} name="printer-port" />
        ) : (
          <button type="button" className="w-fit text-xs text-accent-purple hover:underline" onClick={() => setShowPort(true)}>
            {t('addPrinter.local.moreOptions')}
          </button>
        )}
        {!authKind && (
          <div>
            <span className="mb-1 block text-sm">{t('printerModel.label')}</span>
            <PrinterModelPicker value={modelKey} onChange={setModelKey} disabled={busy} />
          </div>
        )}
        <ErrorBox message={error} />
        {!authKind && (
          <ButtonRow>
            <Button type="button" variant="outline" onClick={onBack}>
              {t('addPrinter.back')}
            </Button>
            <Button type="submit" disabled={!host.trim() || busy} data-testid="manual-submit">
              {t(busy ? 'addPrinter.local.checking' : 'addPrinter.local.submit')}
            </Button>
          </ButtonRow>
        )}
      </form>
      {authKind && (
        <div data-testid="add-credentials">
          <PrinterCredentialsForm authKind={authKind} disabled={busy} onSubmit={(chosen, credentials) => void submit(credentials, chosen)} />
        </div>
      )}
      {canRescan && (
        <button className="w-fit text-sm text-accent-purple hover:underline" onClick={onRescan}>
          {t('addPrinter.scan.rescan')}
        </button>
      )}
    </div>
  );
}

export function AddPrinterModal({ isOpen, onClose, onSuccess, authToken, onUnauthorized, platform }: AddPrinterModalProps) {
  const { t } = useTranslation();
  const { openRemoteAccess } = usePrinterContext();
  const bambu = useBambu();
  const [bambuPlatform] = useState(() => bambuPlatformOf(platform ?? currentGateInput()));
  const [step, setStep] = useState<Step>('choice');
  const [serial, setSerial] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [registration, setRegistration] = useState<Registration | null>(null);
  const [added, setAdded] = useState<LocalPrinter | null>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const successKind = useRef<SuccessKind>(undefined);
  const onBambuStep = step === 'bambu-level' || step === 'bambu-send';

  const hasToken = !!authToken;
  useEffect(() => {
    if (isOpen) logger.info('[AddPrinterModal] opened, token:', hasToken);
  }, [isOpen, hasToken]);
  useEffect(
    () => () => {
      if (successTimer.current) clearTimeout(successTimer.current);
    },
    [],
  );
  useEffect(() => {
    if (!bambu.enabled && onBambuStep) setStep('choice');
  }, [bambu.enabled, onBambuStep]);

  const close = () => {
    const pending = successTimer.current !== null;
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = null;
    setStep('choice');
    setSerial('');
    setCode('');
    setError(null);
    setRegistration(null);
    setAdded(null);
    setBusy(false);
    onClose();
    if (pending) onSuccess(successKind.current);
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  const succeed = (kind?: SuccessKind) => {
    successKind.current = kind;
    setStep('success');
    successTimer.current = setTimeout(() => closeRef.current(), SUCCESS_CLOSE_MS);
  };

  const run = async (action: () => Promise<void>, fallbackKey: string) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(hubErrorText(failure, t(fallbackKey)));
    } finally {
      setBusy(false);
    }
  };

  const findSerial = () => {
    const value = serial.trim().toUpperCase();
    if (!value) return setError(t('addPrinter.enterSerial'));
    if (!authToken) return setError(t('addPrinter.tokenMissing'));
    void run(async () => {
      const found = await registerBySerial(authToken, value, onUnauthorized);
      setRegistration({ ...found, printer_serial: found.printer_serial ?? value });
      setStep(found.is_activated ? 'otp' : 'activate');
    }, 'addPrinter.registrationError');
  };

  const activate = () => {
    if (!authToken || !registration) return setError(t('addPrinter.tokenMissing'));
    void run(async () => {
      await activateDevice(authToken, registration, onUnauthorized);
      succeed();
    }, 'addPrinter.activationError');
  };

  const sendOtp = () => {
    const value = code.trim();
    if (!value) return setError(t('addPrinter.enterOTP'));
    if (!authToken) return setError(t('addPrinter.tokenMissing'));
    void run(async () => {
      await verifyOtp(authToken, value, onUnauthorized);
      succeed();
    }, 'addPrinter.invalidOTP');
  };

  let body;
  if (step === 'choice')
    body = (
      <div className={`grid gap-4 ${bambu.enabled ? 'grid-cols-3' : 'grid-cols-2'}`} data-testid="add-choice">
        <ChoiceCard
          testId="choice-cloud"
          icon={Cloud}
          tone="purple"
          title={t('addPrinter.choice.cloudTitle')}
          subtitle={t('addPrinter.choice.cloudSubtitle')}
          onClick={() => setStep('serial')}
        />
        <ChoiceCard
          testId="choice-local"
          icon={Network}
          tone="cyan"
          title={t('addPrinter.local.title')}
          subtitle={t('addPrinter.local.subtitle')}
          onClick={() => setStep('local')}
        />
        {bambu.enabled && (
          <ChoiceCard testId="choice-bambu" icon={Box} tone="green" title={t('bambu.brand')} subtitle={t('bambu.subtitle')} onClick={() => setStep('bambu-level')} />
        )}
      </div>
    );
  else if (step === 'serial')
    body = (
      <form
        className="flex flex-col gap-3"
        data-testid="add-serial"
        onSubmit={(e) => {
          e.preventDefault();
          findSerial();
        }}
      >
        <InfoBox title={t('addPrinter.howToConnect')}>
          <p>{t('addPrinter.serialDescription')}</p>
          <p className="mt-1 text-muted-foreground">
            {t('addPrinter.otpDescription')} <strong>{t('addPrinter.otpTerm')}</strong> {t('addPrinter.fromPrinterScreen')}
          </p>
        </InfoBox>
        <Input
          label={t('addPrinter.serialLabel')}
          placeholder={t('addPrinter.serialPlaceholder')}
          value={serial}
          onChange={(e) => setSerial(e.target.value.toUpperCase())}
          name="serial"
          autoFocus
        />
        <ErrorBox message={error} />
        <ButtonRow>
          <Button type="button" variant="outline" onClick={() => setStep('choice')}>
            {t('addPrinter.back')}
          </Button>
          <Button type="submit" disabled={!serial.trim() || busy} data-testid="serial-submit">
            {t(busy ? 'addPrinter.searching' : 'addPrinter.findPrinter')}
          </Button>
        </ButtonRow>
      </form>
    );
  else if (step === 'activate')
    body = (
      <div className="flex flex-col gap-3" data-testid="add-activate">
        <InfoBox tone="green" title={t('addPrinter.printerFound')}>
          <p>S/N: {registration?.printer_serial}</p>
          <p className="mt-1 text-muted-foreground">{t('addPrinter.notBoundDescription')}</p>
        </InfoBox>
        <ErrorBox message={error} />
        <ButtonRow>
          <Button variant="outline" onClick={() => setStep('serial')}>
            {t('addPrinter.back')}
          </Button>
          <Button onClick={activate} disabled={busy} data-testid="activate-submit">
            {t(busy ? 'addPrinter.activating' : 'addPrinter.activate')}
          </Button>
        </ButtonRow>
      </div>
    );
  else if (step === 'otp')
    body = (
      <form
        className="flex flex-col gap-3"
        data-testid="add-otp"
        onSubmit={(e) => {
          e.preventDefault();
          sendOtp();
        }}
      >
        <InfoBox title={t('addPrinter.otpRequired')}>
          <p>{t('addPrinter.printerBound', { serial: registration?.printer_serial })}</p>
          <p className="mt-1 text-muted-foreground">{t('addPrinter.otpInstructions')}</p>
        </InfoBox>
        <Input label={t('addPrinter.otpLabel')} placeholder={t('addPrinter.otpPlaceholder')} value={code} onChange={(e) => setCode(e.target.value)} name="otp" autoFocus />
        <ErrorBox message={error} />
        <ButtonRow>
          <Button
            type="button"
            variant="outline"
            onClick={() => {
              setCode('');
              setStep('serial');
            }}
          >
            {t('addPrinter.back')}
          </Button>
          <Button type="submit" disabled={!code.trim() || busy} data-testid="otp-submit">
            {t(busy ? 'addPrinter.connectingBtn' : 'addPrinter.connectBtn')}
          </Button>
        </ButtonRow>
      </form>
    );
  else if (onBambuStep && !bambu.enabled) body = null;
  else if (step === 'bambu-level') body = <BambuLevel platform={bambuPlatform} onFiles={() => setStep('bambu-send')} onBack={() => setStep('choice')} />;
  else if (step === 'bambu-send') body = <BambuSend platform={bambuPlatform} onAdded={() => succeed('bambu')} onBack={() => setStep('bambu-level')} />;
  else if (step === 'success')
    body = (
      <div className="flex flex-col items-center gap-3 py-6" data-testid="add-success">
        <CheckCircle2 size={56} className="text-emerald-400" />
        <p className="text-lg">{t('addPrinter.success')}</p>
        <p className="text-sm text-muted-foreground">{t('addPrinter.updatingList')}</p>
      </div>
    );
  else if (added)
    body = (
      <LocalSuccess
        onDone={() => {
          close();
          onSuccess();
        }}
        onRemote={() => {
          const printer = added;
          close();
          onSuccess();
          openRemoteAccess(printer);
        }}
      />
    );
  else body = <LocalFlow onBack={() => setStep('choice')} onAdded={setAdded} />;

  return (
    <Modal isOpen={isOpen} onClose={close} title={t('addPrinter.title')} maxWidth={step === 'choice' && bambu.enabled ? '760px' : '600px'}>
      {body}
    </Modal>
  );
}
