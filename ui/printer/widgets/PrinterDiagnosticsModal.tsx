// Connection diagnostics dialog of one printer and the hook that runs the checks.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../services/session/AuthProvider';
import type { PrinterRecord } from '../../services/printers';
import { Button, cn } from '../../kit';
import { backendApi, parseVPNStatus } from '../../services/hub/backendApi';
import { logger } from '../../framework/logger';
import { resolvePrinterEndpoint } from '../../services/printers/moonraker/endpoint';
import { printerTarget } from '../../services/printers/endpoint';
import { initialChecks, runChecks, summarise, type Check, type DiagnosticsResult } from './diagnostics';

function timedFetch(url: string, timeoutMs: number, headers: Record<string, string> = {}): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  return fetch(url, { headers, signal: controller.signal }).finally(() => clearTimeout(timer));
}

export function usePrinterDiagnostics() {
  const { t } = useTranslation();
  const { authToken, refreshAuth } = useAuth();
  const [isRunning, setRunning] = useState(false);
  const [result, setResult] = useState<DiagnosticsResult | null>(null);
  const [checks, setChecks] = useState<Check[]>(() => initialChecks(t));

  const runDiagnostics = useCallback(
    async (printer: PrinterRecord | null): Promise<DiagnosticsResult | null> => {
      const target = printerTarget(printer);
      if (!printer || !target) {
        logger.error('[Diagnostics] Printer address not resolvable');
        return null;
      }
      const label = String(printer.printer_serial ?? printer.name ?? printer.id ?? '');
      logger.debug(`[Diagnostics] Starting diagnostics for ${label} (${target.host})`);
      setRunning(true);
      setChecks(initialChecks(t));
      const finalChecks = await runChecks(
        target,
        {
          vpnConnected: async () => parseVPNStatus(await backendApi.vpnStatus()).connected,
          fetch: timedFetch,
          resolveEndpoint: async () => {
            const resolved = await resolvePrinterEndpoint(target, { getAuthToken: () => authToken, onUnauthorized: () => void refreshAuth(), force: true });
            return resolved.status === 'ok' ? resolved.endpoint : null;
          },
          now: () => performance.now(),
        },
        t,
        setChecks,
      );
      const next: DiagnosticsResult = { printerIp: target.host, printerSerial: label, timestamp: Date.now(), checks: finalChecks, ...summarise(finalChecks) };
      setResult(next);
      setRunning(false);
      logger.debug('[Diagnostics] Result:', next);
      return next;
    },
    [t, authToken, refreshAuth],
  );
  const reset = useCallback(() => {
    setResult(null);
    setChecks(initialChecks(t));
  }, [t]);
  return { isRunning, result, checks, runDiagnostics, reset };
}

const SIGNS: Record<Check['status'], string> = { pending: '○', checking: '◌', pass: '✓', fail: '✗', warn: '⚠', skip: '–' };
const TONES: Record<Check['status'], string> = {
  pending: 'text-zinc-400',
  checking: 'text-accent-purple',
  pass: 'text-green-400',
  fail: 'text-red-400',
  warn: 'text-amber-300',
  skip: 'text-zinc-400',
};
const BANDS = {
  healthy: ['diagnostics.allGood', 'text-green-400'],
  degraded: ['diagnostics.partialIssues', 'text-amber-300'],
  critical: ['diagnostics.criticalErrors', 'text-red-400'],
} as const;

export interface PrinterDiagnosticsModalProps {
  isOpen: boolean;
  onClose: () => void;
  printer: PrinterRecord | null;
  printerIp?: string | null;
  printerSerial?: string | null;
  printerName?: string | null;
}

export function PrinterDiagnosticsModal({ isOpen, onClose, printer, printerIp, printerSerial, printerName }: PrinterDiagnosticsModalProps) {
  const { t } = useTranslation();
  const { isRunning, result, checks, runDiagnostics, reset } = usePrinterDiagnostics();
  const wasOpen = useRef(false);
  const hasAddress = printerTarget(printer) !== null;

  useEffect(() => {
    if (!isOpen) {
      wasOpen.current = false;
      return;
    }
    if (!wasOpen.current) reset();
    wasOpen.current = true;
    if (hasAddress) void runDiagnostics(printer);
  }, [isOpen, printer, printerIp, printerSerial, hasAddress, runDiagnostics, reset]);

  if (!isOpen) return null;
  const band = result ? BANDS[result.overallStatus] : null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" onClick={onClose} data-testid="dialog-diagnostics">
      <div
        role="dialog"
        aria-label={t('diagnostics.title')}
        className="flex w-[520px] max-w-[calc(100vw-2rem)] flex-col gap-3 rounded-2xl border border-white/10 bg-zinc-900 p-5 text-sm"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="flex items-start gap-2">
          <div className="flex flex-1 flex-col">
            <h2 className="text-base font-semibold">{t('diagnostics.title')}</h2>
            <span className="text-xs text-muted-foreground">
              {printerName || printerSerial} ({printerIp || (printer?.source === 'local' ? printer.host : '')})
            </span>
          </div>
          <button type="button" aria-label={t('common.close')} onClick={onClose}>
            ✕
          </button>
        </header>
        {!hasAddress ? (
          <p className="text-amber-300" data-testid="diagnostics-no-ip">
            {t('pp.noPrinterIp')}
          </p>
        ) : (
          <>
            <div className={cn('flex justify-between text-sm font-medium', band ? band[1] : 'text-accent-purple')} data-testid="diagnostics-band">
              <span>{band ? t(band[0]) : t('diagnostics.running')}</span>
              {result && <span className="text-xs text-muted-foreground">{t('diagnostics.checksPassed', { passed: result.summary.passed, total: result.summary.total })}</span>}
            </div>
            <ul className="flex flex-col gap-2">
              {checks.map((check) => (
                <li key={check.id} className="flex gap-3" data-testid={`check-${check.id}`} data-status={check.status}>
                  <span
                    className={cn('flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-white/5', TONES[check.status], check.status === 'checking' && 'animate-spin')}
                  >
                    {SIGNS[check.status]}
                  </span>
                  <span className="flex flex-col">
                    <span>{check.name}</span>
                    {check.message && (
                      <span className={cn('text-xs', TONES[check.status] === 'text-zinc-400' ? 'text-muted-foreground' : TONES[check.status])}>{check.message}</span>
                    )}
                    {check.details && <span className="text-[11px] text-muted-foreground">{check.details}</span>}
                    {check.status === 'fail' && check.fixHint && <span className="text-[11px] text-amber-200">{check.fixHint}</span>}
                  </span>
                </li>
              ))}
            </ul>
          </>
        )}
        <footer className="flex justify-end">
          <Button size="xs" variant="outline" disabled={isRunning || !hasAddress} onClick={() => void runDiagnostics(printer)}>
            {isRunning ? t('common.checking') : t('diagnostics.runAgain')}
          </Button>
        </footer>
      </div>
    </div>
  );
}

export default PrinterDiagnosticsModal;
