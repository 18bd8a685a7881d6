// Printer credentials kept by the backend in one file: every read goes to the
// backend (no copy here). Saves run one after another and refuse to write when
// the store could not be read, so neither a bad read nor two concurrent saves
// can wipe the records of other printers. A failed save tells whether the
// keyring refused it (none running, or one that cannot open the file).
import { invoke } from '../../../framework';
import { logger } from '../../../framework/logger';
import type { SecretRefusal } from '../../hub/authErrors';
import { reportSecretRefusal } from '../../hub/secretFiles';

export type PrinterCredentials = { kind: 'apiKey'; apiKey: string } | { kind: 'account'; username: string; password: string };
type Store = Record<string, PrinterCredentials>;

export function isPrinterCredentials(value: unknown): value is PrinterCredentials {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  if (record.kind === 'apiKey') return typeof record.apiKey === 'string';
  return record.kind === 'account' && typeof record.username === 'string' && typeof record.password === 'string';
}

type Read = { store: Store } | { store: null; error: unknown };

/** The store, or none (with the backend's error, if it gave one) when it could not be read or is not a JSON object. */
async function readStore(): Promise<Read> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await invoke<string>('load_printer_credentials'));
  } catch (error) {
    logger.warn('[printer-credentials] хранилище нечитаемо, считаем пустым');
    return { store: null, error };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    // An empty file reads as null: nothing stored yet.
    return parsed === null ? { store: {} } : { store: null, error: null };
  }
  return { store: Object.fromEntries(Object.entries(parsed).filter(([, record]) => isPrinterCredentials(record))) as Store };
}

export async function loadCredentialStore(): Promise<Store> {
  return (await readStore()).store ?? {};
}

export async function getPrinterCredentials(key: string): Promise<PrinterCredentials | null> {
  return (await loadCredentialStore())[key] ?? null;
}

/** A save's outcome; a failed one says whether the keyring refused it. */
export type CredentialsSave = { saved: true } | { saved: false; refusal: SecretRefusal | null };

let saving: Promise<unknown> = Promise.resolve();

async function save(key: string, record: PrinterCredentials): Promise<CredentialsSave> {
  const read = await readStore();
  if (!read.store) {
    logger.warn(`[printer-credentials] не удалось сохранить для ${key}`, 'store unreadable');
    return { saved: false, refusal: reportSecretRefusal(read.error) };
  }
  try {
    await invoke('save_printer_credentials', { payload: JSON.stringify({ ...read.store, [key]: record }) });
    return { saved: true };
  } catch (error) {
    logger.warn(`[printer-credentials] не удалось сохранить для ${key}`, error);
    return { saved: false, refusal: reportSecretRefusal(error) };
  }
}

export function savePrinterCredentials(key: string, record: PrinterCredentials): Promise<CredentialsSave> {
  const result = saving.then(() => save(key, record));
  saving = result;
  return result;
}
