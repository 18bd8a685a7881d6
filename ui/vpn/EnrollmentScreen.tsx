// Enrolment of a local printer for remote access: a hub ticket's install
// command to paste on the printer, followed until the printer is bound and
// online, then the local entry linked to its new hub device.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Button, Card, Spinner, WarningIcon, cn } from '../kit';
import { CopyBlock } from './CopyBlock';
import { CONNECT_LIMIT_MS, currentStep, enrollmentReducer, INITIAL_ENROLLMENT, POLL_MS, sshHintCommand, UNINSTALL_COMMAND, type EnrollmentState } from './enrollment';
import { deviceState, EnrollmentError, issueTicket, ticketStatus } from './enrollmentApi';
import { useRemoteHost } from './remoteHost';
import { useSshLogin } from './useSshLogin';
import { useVPN } from '../services/vpn/VPNProvider';

export interface EnrollmentPrinter {
  id: string;
  name: string;
  host: string;
  port: number | null;
  catalogModelKey?: string | null;
}

const SPINNING = new Set(['issuing', 'pending', 'connecting']);
const CHECK_AGAIN = new Set(['timeout', 'inaccessible']);
const RETRYABLE = new Set(['timeout', 'unavailable', 'limited', 'missing', 'inaccessible']);
const STEPS = ['remoteAccess.copyStep', 'remoteAccess.pasteStep', 'remoteAccess.readyStep'];

const statusOf = (error: unknown) => (error instanceof EnrollmentError ? error.status : null);

/** The printer's link to its hub device, applied once per device id. */
function useLinker(printerId: string) {
  const { setHubLink, refreshPrinters } = useRemoteHost();
  const applied = useRef<number | null>(null);
  return useCallback(
    (deviceId: number | null, channel: string) => {
      if (applied.current === deviceId) return;
      applied.current = deviceId;
      if (deviceId === null) setHubLink?.(printerId);
      else setHubLink?.(printerId, deviceId, channel);
      void refreshPrinters?.();
    },
    [printerId, setHubLink, refreshPrinters],
  );
}

function useEnrollment(printer: EnrollmentPrinter, token: string) {
  const [state, dispatch] = useReducer(enrollmentReducer, INITIAL_ENROLLMENT);
  const link = useLinker(printer.id);
  const latest = useRef({ state, printer, token, link });
  latest.current = { state, printer, token, link };

  const ticketId = 'ticket' in state ? state.ticket.ticket_id : null;
  const channel = 'ticket' in state ? state.ticket.channel : null;
  const polledDevice = state.phase === 'connecting' && state.pollDevice ? state.deviceId : null;
  useEffect(() => {
    const { state: now, printer: target, token: bearer } = latest.current;
    const abort = new AbortController();
    const timers: ReturnType<typeof setTimeout>[] = [];
    const later = (ms: number, run: () => void) => timers.push(setTimeout(run, ms));

    if (now.phase === 'issuing') {
      issueTicket({ printerName: target.name, modelKey: target.catalogModelKey ?? null }, bearer, abort.signal)
        .then((ticket) => !abort.signal.aborted && dispatch({ type: 'issued', ticket }))
        .catch((error) => !abort.signal.aborted && dispatch({ type: 'error', reason: statusOf(error) === 429 ? 'limited' : 'unavailable' }));
    }
    if (now.phase === 'pending' || now.phase === 'connecting') {
      const ticket = now.ticket;
      const poll = async () => {
        try {
          if (now.phase === 'connecting' && now.pollDevice && now.deviceId !== null) {
            const answer = await deviceState(now.deviceId, bearer, abort.signal);
            if (abort.signal.aborted) return;
            latest.current.link(answer === 'inaccessible' ? null : now.deviceId, ticket.channel);
            dispatch({ type: 'device', status: answer });
          } else {
            const value = await ticketStatus(ticket.ticket_id, bearer, abort.signal);
            if (abort.signal.aborted) return;
            if (value.state === 'bound') latest.current.link(value.device_id, ticket.channel);
            dispatch({ type: 'status', value, now: Date.now() });
          }
        } catch (error) {
          if (abort.signal.aborted) return;
          if (statusOf(error) === 404 && !(now.phase === 'connecting' && now.pollDevice)) dispatch({ type: 'error', reason: 'missing' });
        }
        if (!abort.signal.aborted) later(POLL_MS, () => void poll());
      };
      later(POLL_MS, () => void poll());
    }
    if (now.phase === 'connecting') later(Math.max(0, now.since + CONNECT_LIMIT_MS - Date.now()), () => dispatch({ type: 'timeout' }));
    return () => {
      abort.abort();
      timers.forEach(clearTimeout);
    };
  }, [state.phase, ticketId, polledDevice, channel]);

  return { state, dispatch };
}

function StepIndicator({ step }: { step: number }) {
  const { t } = useTranslation();
  return (
    <ol className="flex items-center gap-2" data-enrollment-step={step}>
      {STEPS.map((key, index) => {
        const done = index < step || (index === STEPS.length - 1 && index === step);
        return (
          <li key={key} className={cn('flex flex-1 items-center gap-2 text-sm', index === step ? 'text-foreground' : 'text-muted-foreground')}>
            <span
              className={cn(
                'flex h-6 w-6 shrink-0 items-center justify-center rounded-full border text-xs',
                done ? 'border-good bg-good/20 text-good' : index === step ? 'border-primary text-accent-purple' : 'border-white/15',
              )}
            >
              {done ? '✓' : index + 1}
            </span>
            {t(key)}
          </li>
        );
      })}
    </ol>
  );
}

function SshHint({ printer }: { printer: EnrollmentPrinter }) {
  const { t } = useTranslation();
  const login = useSshLogin(printer);
  const command = sshHintCommand(printer.host, login);
  if (!command) return null;
  return (
    <div data-ssh-hint className="flex flex-col gap-1 text-sm text-muted-foreground">
      <span>
        {t('remoteAccess.ssh')} {login ? '' : t('remoteAccess.yourLogin')}
      </span>
      <CopyBlock inline text={command} label={t('remoteAccess.copy')} />
    </div>
  );
}

function StatusLine({ state }: { state: EnrollmentState }) {
  const { t } = useTranslation();
  return (
    <p data-enrollment-phase={state.phase} className={cn('flex items-center gap-2 text-sm', state.phase === 'ready' ? 'text-good' : 'text-muted-foreground')}>
      {SPINNING.has(state.phase) && <Spinner size="sm" />}
      {!SPINNING.has(state.phase) && state.phase !== 'ready' && <WarningIcon size={16} className="text-warn" />}
      {t(`remoteAccess.${state.phase}`)}
    </p>
  );
}

export function EnrollmentScreen({ printer, token, close }: { printer: EnrollmentPrinter; token: string; close: () => void }) {
  const { t } = useTranslation();
  const { state, dispatch } = useEnrollment(printer, token);
  const { connectForPrinter, printerVpnBusy, printerVpnFailed, vpnProfileEnabled, isMacOS } = useVPN();
  const [copied, setCopied] = useState<number | null>(null);
  const ready = state.phase === 'ready';
  return (
    <div className="flex flex-col gap-4" data-enrollment>
      <StepIndicator step={currentStep(state, copied)} />
      <Card padding="sm" variant={ready ? 'tint-emerald' : 'dark'}>
        <span className="font-semibold">
          {ready && '✓ '}
          {printer.name}
        </span>
      </Card>
      {state.phase === 'pending' && (
        <>
          {state.renewed && <Alert variant="warning">{t('remoteAccess.renewed')}</Alert>}
          <p className="text-sm">{t('remoteAccess.instructions')}</p>
          <CopyBlock text={state.ticket.install_command ?? ''} label={t('remoteAccess.copy')} onCopied={() => setCopied(state.ticket.ticket_id)} />
          <SshHint printer={printer} />
          <details className="text-sm text-muted-foreground">
            <summary className="cursor-pointer">{t('remoteAccess.details')}</summary>
            <div className="mt-2 flex flex-col gap-2">
              <p>{t('remoteAccess.service')}</p>
              <p>{t('remoteAccess.uninstallHint')}</p>
              <CopyBlock text={UNINSTALL_COMMAND} label={t('remoteAccess.copy')} />
              <p>{t('remoteAccess.port')}</p>
            </div>
          </details>
        </>
      )}
      <StatusLine state={state} />
      {RETRYABLE.has(state.phase) && (
        <div>
          <Button variant="outline" size="sm" onClick={() => dispatch({ type: 'retry', now: Date.now() })}>
            {CHECK_AGAIN.has(state.phase) ? t('remoteAccess.checkAgain') : t('common.retry')}
          </Button>
        </div>
      )}
      {ready && (
        <>
          <p className="text-sm text-muted-foreground">{t('remoteAccess.port')}</p>
          <div className="flex justify-end gap-3">
            {isMacOS && !vpnProfileEnabled && (
              <Button variant="outline" disabled={printerVpnBusy} onClick={() => void connectForPrinter(true)}>
                {t('remoteAccess.allowVPN')}
              </Button>
            )}
            <Button onClick={close}>{t('common.done')}</Button>
          </div>
          {printerVpnFailed && !vpnProfileEnabled && <Alert variant="destructive">{t('remoteAccess.vpnFailed')}</Alert>}
        </>
      )}
    </div>
  );
}
