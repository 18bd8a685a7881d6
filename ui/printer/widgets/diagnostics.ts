// Connection diagnostics of one printer: five checks in order, from the VPN
// down to Klipper's state, and the summary of a run.
import type { TFunction } from 'i18next';
import { COMPANION_PROXY_PORT, HTTP_FALLBACK_PORT, MOONRAKER_PORT, type Endpoint, type EndpointTarget } from '../../services/printers/moonraker/endpoint';

export type CheckStatus = 'pending' | 'checking' | 'pass' | 'fail' | 'warn' | 'skip';
export type CheckId = 'vpn_connected' | 'printer_ping' | 'http_port' | 'moonraker_port' | 'moonraker_status';
export interface Check {
  id: CheckId;
  name: string;
  description: string;
  status: CheckStatus;
  message?: string;
  details?: string;
  fixHint?: string;
}
export type Overall = 'healthy' | 'degraded' | 'critical';
export interface DiagnosticsResult {
  printerIp: string;
  printerSerial: string;
  timestamp: number;
  overallStatus: Overall;
  checks: Check[];
  summary: { passed: number; failed: number; warnings: number; total: number };
}

const CHECKS: [CheckId, string][] = [
  ['vpn_connected', 'vpnConnected'],
  ['printer_ping', 'printerPing'],
  ['http_port', 'httpPort'],
  ['moonraker_port', 'moonrakerPort'],
  ['moonraker_status', 'moonrakerStatus'],
];
export const PING_TIMEOUT_MS = 3000;
export const CHECK_TIMEOUT_MS = 5000;

export const initialChecks = (t: TFunction): Check[] =>
  CHECKS.map(([id, key]) => ({ id, name: t(`diagnostics.checks.${key}.name`), description: t(`diagnostics.checks.${key}.description`), status: 'pending' }));

export function summarise(checks: readonly Check[]): { overallStatus: Overall; summary: DiagnosticsResult['summary'] } {
  const count = (status: CheckStatus) => checks.filter((check) => check.status === status).length;
  const summary = { passed: count('pass'), failed: count('fail'), warnings: count('warn'), total: checks.filter((check) => check.status !== 'skip').length };
  const overallStatus: Overall = summary.failed >= 2 ? 'critical' : summary.failed === 1 || summary.warnings > 0 ? 'degraded' : 'healthy';
  return { overallStatus, summary };
}

export interface DiagnosticsDeps {
  vpnConnected: () => Promise<boolean>;
  /** Fetch with an abort after `timeoutMs`; a time-out rejects with an error named "AbortError". */
  fetch: (url: string, timeoutMs: number, headers?: Record<string, string>) => Promise<Response>;
  resolveEndpoint: () => Promise<Endpoint | null>;
  now: () => number;
}

const isTimeout = (error: unknown) => error instanceof Error && error.name === 'AbortError';
const messageOf = (error: unknown, t: TFunction) => (error instanceof Error && error.message ? error.message : t('common.unknownError'));

/** Runs the checks in order, reporting each change through `update`. */
export async function runChecks(target: EndpointTarget, deps: DiagnosticsDeps, t: TFunction, update: (checks: Check[]) => void): Promise<Check[]> {
  const checks = initialChecks(t);
  const set = (id: CheckId, change: Partial<Check>) => {
    const index = checks.findIndex((check) => check.id === id);
    checks[index] = { ...checks[index]!, ...change };
    update([...checks]);
  };
  const local = target.source === 'local';
  const host = target.host;

  set('vpn_connected', { status: 'checking' });
  if (local) set('vpn_connected', { status: 'skip', message: t('diagnostics.messages.vpnNotApplicable') });
  else {
    try {
      if (await deps.vpnConnected()) set('vpn_connected', { status: 'pass', message: t('diagnostics.messages.vpnConnected', { ip: t('diagnostics.ipUnknown') }) });
      else set('vpn_connected', { status: 'fail', message: t('diagnostics.messages.vpnNotConnected'), fixHint: t('diagnostics.messages.vpnConnectHint') });
    } catch (error) {
      set('vpn_connected', { status: 'fail', message: t('diagnostics.messages.vpnCheckError', { error: messageOf(error, t) }) });
    }
  }
  if (checks[0]!.status === 'fail') {
    for (const [id] of CHECKS.slice(1)) set(id, { status: 'skip', message: t('diagnostics.messages.skippedNoVpn') });
    return checks;
  }

  set('printer_ping', { status: 'checking' });
  const started = deps.now();
  try {
    await deps.fetch(`http://${host}/`, PING_TIMEOUT_MS);
    set('printer_ping', { status: 'pass', message: t('diagnostics.messages.printerReachable', { latency: Math.round(deps.now() - started) }) });
  } catch (error) {
    if (isTimeout(error))
      set('printer_ping', {
        status: 'fail',
        message: t('diagnostics.messages.connectTimeout', { seconds: PING_TIMEOUT_MS / 1000 }),
        fixHint: t('diagnostics.messages.printerNoResponse'),
      });
    else
      set('printer_ping', {
        status: 'fail',
        message: t('diagnostics.messages.errorWithDetails', { error: messageOf(error, t) }),
        fixHint: t('diagnostics.messages.printerUnavailable'),
      });
  }

  set('http_port', { status: 'checking' });
  try {
    const response = await deps.fetch(`http://${host}/`, CHECK_TIMEOUT_MS);
    if (response.ok || response.status === 304) set('http_port', { status: 'pass', message: t('diagnostics.messages.fluiddAvailable', { status: response.status }) });
    else set('http_port', { status: 'warn', message: t('diagnostics.messages.httpStatus', { status: response.status, statusText: response.statusText }) });
  } catch (error) {
    set('http_port', { status: 'fail', message: isTimeout(error) ? t('diagnostics.messages.timeout') : messageOf(error, t), fixHint: t('diagnostics.messages.webUnavailable') });
  }

  set('moonraker_port', { status: 'checking' });
  const endpoint = await deps.resolveEndpoint();
  const expected = local ? MOONRAKER_PORT : COMPANION_PROXY_PORT;
  if (!endpoint) {
    const message = local
      ? t('diagnostics.messages.localPortsFailed', { servicePort: MOONRAKER_PORT, httpPort: HTTP_FALLBACK_PORT })
      : t('diagnostics.messages.bothPortsFailed', { proxyPort: COMPANION_PROXY_PORT, servicePort: MOONRAKER_PORT });
    set('moonraker_port', { status: 'fail', message, fixHint: t('diagnostics.messages.moonrakerUnavailable') });
  } else {
    try {
      const response = await deps.fetch(`${endpoint.baseUrl}/server/info`, CHECK_TIMEOUT_MS, endpoint.headers);
      if (response.ok) {
        const body = (await response.json().catch(() => ({}))) as { result?: { moonraker_version?: unknown; klippy_state?: unknown } };
        const version = typeof body.result?.moonraker_version === 'string' ? body.result.moonraker_version : 'N/A';
        const route = endpoint.port === COMPANION_PROXY_PORT ? 'viaProxy' : endpoint.port === MOONRAKER_PORT ? 'viaServicePort' : 'viaHttpPort';
        set('moonraker_port', {
          status: endpoint.port === expected ? 'pass' : 'warn',
          message: `${t('diagnostics.messages.moonrakerVersion', { version })} — ${t(`diagnostics.messages.${route}`)}`,
          details: t('diagnostics.messages.klippyState', { state: typeof body.result?.klippy_state === 'string' ? body.result.klippy_state : 'N/A' }),
        });
      } else set('moonraker_port', { status: 'warn', message: t('diagnostics.messages.moonrakerHttpStatus', { status: response.status }) });
    } catch (error) {
      set('moonraker_port', {
        status: 'fail',
        message: isTimeout(error) ? t('diagnostics.messages.timeout') : messageOf(error, t),
        fixHint: t('diagnostics.messages.moonrakerUnavailable'),
      });
    }
  }

  set('moonraker_status', { status: 'checking' });
  if (!endpoint) set('moonraker_status', { status: 'skip', message: t('diagnostics.messages.skippedMoonraker') });
  else {
    try {
      const response = await deps.fetch(`${endpoint.baseUrl}/printer/info`, CHECK_TIMEOUT_MS, endpoint.headers);
      if (response.ok) {
        const body = (await response.json().catch(() => ({}))) as { result?: { state?: unknown; state_message?: unknown } };
        const state = typeof body.result?.state === 'string' ? body.result.state : 'unknown';
        const status: CheckStatus = state === 'error' || state === 'shutdown' ? 'fail' : state === 'ready' || state === 'standby' ? 'pass' : 'warn';
        const details = typeof body.result?.state_message === 'string' && body.result.state_message ? body.result.state_message : undefined;
        set('moonraker_status', { status, message: t('diagnostics.messages.printerState', { state }), ...(details ? { details } : {}) });
      } else set('moonraker_status', { status: 'warn', message: t('diagnostics.messages.statusUnavailable') });
    } catch (error) {
      if (checks[3]!.status === 'fail') set('moonraker_status', { status: 'skip', message: t('diagnostics.messages.skippedMoonraker') });
      else set('moonraker_status', { status: 'fail', message: messageOf(error, t) });
    }
  }
  return checks;
}
