// Adding a printer on the local network: refuse a stored address, find the
// port that answers (logging in first for account credentials), read the
// companion's card, save the credentials, then store the record.
import type { PrinterCredentials } from './credentials/store';
import { savePrinterCredentials } from './credentials/store';
import { secretRefusalKey, type SecretRefusal } from '../hub/authErrors';
import { printerBaseUrl, resolvePrinterEndpoint, type EndpointTarget } from './endpoint';
import { accountLogin, probeAuthKind } from './moonraker/moonrakerAuth';
import { logger } from '../../framework/logger';
import { probeCompanion } from './companion';
import { localPrinterId, readLocalPrinters, upsertLocalPrinter } from './localPrinters';
import type { LocalPrinter } from './printerRecord';

export interface NewLocalPrinter {
  host: string;
  port?: number | null;
  name?: string;
  credentials?: PrinterCredentials | null;
  catalogModelKey?: string | null;
}

export type AddFailure = 'duplicate' | 'auth_required' | 'unreachable' | 'credentials_not_saved';
// A refused save of the credentials says why (the keyring's refusal).
export type AddResult = { ok: true; printer: LocalPrinter } | { ok: false; reason: AddFailure; refusal?: SecretRefusal };

/** The text key of a failed add. */
export function addFailureKey(failure: { reason: AddFailure; refusal?: SecretRefusal }): string {
  return failure.refusal ? secretRefusalKey(failure.refusal) : `addPrinter.local.${failure.reason}`;
}

/** The account token to probe with; null when the printer refused the login. */
async function loginToken(host: string, port: number | null, credentials: PrinterCredentials): Promise<string | null> {
  if (credentials.kind !== 'account') return null;
  const baseUrl = printerBaseUrl(host, port);
  const { source } = await probeAuthKind(baseUrl);
  return (await accountLogin(baseUrl, credentials, source))?.token ?? null;
}

export async function addLocalPrinterRecord(input: NewLocalPrinter): Promise<AddResult> {
  const host = input.host.trim();
  if (readLocalPrinters().some((record) => record.host === host)) return { ok: false, reason: 'duplicate' };
  const port = input.port || null;
  const credentials = input.credentials ?? null;
  const target: EndpointTarget = { host, port, source: 'local', credentials };
  if (credentials?.kind === 'account') {
    const token = await loginToken(host, port, credentials);
    if (!token) return { ok: false, reason: 'auth_required' };
    target.printerToken = token;
  }
  const resolved = await resolvePrinterEndpoint(target);
  if (resolved.status === 'unauthorized') return { ok: false, reason: 'auth_required' };
  if (resolved.status !== 'ok') {
    logger.warn(`[local-printers] ${host} не ответил ни на одном кандидате`);
    return { ok: false, reason: 'unreachable' };
  }
  const daemon = await probeCompanion(host);
  const printer: LocalPrinter = {
    source: 'local',
    id: localPrinterId(crypto.randomUUID()),
    name: input.name?.trim() || host,
    host,
    port: resolved.endpoint.port,
    addedAt: new Date().toISOString(),
    catalogModelKey: input.catalogModelKey ?? null,
    daemon,
  };
  if (credentials) {
    const saved = await savePrinterCredentials(printer.id, credentials);
    if (!saved.saved) return { ok: false, reason: 'credentials_not_saved', ...(saved.refusal ? { refusal: saved.refusal } : {}) };
  }
  upsertLocalPrinter(printer);
  return { ok: true, printer };
}
