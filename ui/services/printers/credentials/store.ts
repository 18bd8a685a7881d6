// Printer credentials kept by the backend in one file: every read goes to the
// backend (no copy here). Saves run one after another and refuse to write when
// the store could not be read, so neither a bad read nor two concurrent saves
// can wipe the records of other printers.
import { invoke } from '../../../framework';
import { logger } from '../../../framework/logger';

export type PrinterCredentials = { kind: 'apiKey'; apiKey: string } | { kind: 'account'; username: string; password: string };
type Store = Record<string, PrinterCredentials>;

export function isPrinterCredentials(value: unknown): value is PrinterCredentials {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  if (record.kind === 'apiKey') return typeof record.apiKey === 'string';
  return record.kind === 'account' && typeof record.username === 'string' && typeof record.password === 'string';
}

/** The store, or null when it could not be read or is not a JSON object. */
async function readStore(): Promise<Store | null> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await invoke<string>('load_printer_credentials'));
  } catch {
    logger.warn('[printer-credentials] хранилище нечитаемо, считаем пустым');
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    // An empty file reads as null: nothing stored yet.
    return parsed === null ? {} : null;
  }
  return Object.fromEntries(Object.entries(parsed).filter(([, record]) => isPrinterCredentials(record))) as Store;
}

export async function loadCredentialStore(): Promise<Store> {
  return (await readStore()) ?? {};
}

export async function getPrinterCredentials(key: string): Promise<PrinterCredentials | null> {
  return (await loadCredentialStore())[key] ?? null;
}

let saving: Promise<unknown> = Promise.resolve();

async function save(key: string, record: PrinterCredentials): Promise<boolean> {
  const store = await readStore();
  if (!store) {
    logger.warn(`[printer-credentials] не удалось сохранить для ${key}`, 'store unreadable');
    return false;
  }
  try {
    await invoke('save_printer_credentials', { payload: JSON.stringify({ ...store, [key]: record }) });
    return true;
  } catch (error) {
    logger.warn(`[printer-credentials] не удалось сохранить для ${key}`, error);
    return false;
  }
}

export function savePrinterCredentials(key: string, record: PrinterCredentials): Promise<boolean> {
  const result = saving.then(() => save(key, record));
  saving = result;
  return result;
}
