// The printers added on this computer, kept as a JSON array in local storage.
// Reading never fails: storage trouble gives an empty list, bad rows are skipped.
// Every change reads the list afresh, changes it and writes it back.
import { logger } from '../../framework/logger';
import type { LocalPrinter } from './printerRecord';

export const LOCAL_PRINTERS_KEY = 'kelvora:local-printers';
/** Where text that did not parse is kept before the first write replaces it. */
export const UNREADABLE_KEY = `${LOCAL_PRINTERS_KEY}.unreadable`;
const LOCAL_PREFIX = 'local:';

const LINK_FIELDS = ['hubDeviceId', 'channel', 'hubAccountSub'] as const;

export const localPrinterId = (uuid: string) => `${LOCAL_PREFIX}${uuid}`;
export const isLocalPrinterId = (id: unknown): id is string => typeof id === 'string' && id.startsWith(LOCAL_PREFIX);

function isLocalPrinter(row: unknown): row is LocalPrinter {
  if (typeof row !== 'object' || row === null || Array.isArray(row)) return false;
  const r = row as Record<string, unknown>;
  return (
    r.source === 'local' &&
    isLocalPrinterId(r.id) &&
    typeof r.name === 'string' &&
    typeof r.host === 'string' &&
    (r.port === null || typeof r.port === 'number') &&
    typeof r.addedAt === 'string' &&
    (r.hubDeviceId === undefined || (Number.isSafeInteger(r.hubDeviceId) && (r.hubDeviceId as number) > 0)) &&
    (r.channel === undefined || typeof r.channel === 'string') &&
    (r.catalogModelKey === undefined || r.catalogModelKey === null || typeof r.catalogModelKey === 'string')
  );
}

function isJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

export function readLocalPrinters(): LocalPrinter[] {
  let text: string | null;
  try {
    text = window.localStorage.getItem(LOCAL_PRINTERS_KEY);
  } catch {
    logger.warn('[local-printers] хранилище недоступно, начинаем с пустого списка');
    return [];
  }
  if (text === null) return [];
  if (!isJson(text)) {
    logger.warn('[local-printers] хранилище нечитаемо, начинаем с пустого списка');
    return [];
  }
  const value: unknown = JSON.parse(text);
  return Array.isArray(value) ? value.filter(isLocalPrinter) : [];
}

// A write would replace text that never parsed; it is kept aside first, so no stored printer is lost unseen.
function keepUnreadable(storage: Storage): void {
  const text = storage.getItem(LOCAL_PRINTERS_KEY);
  if (text === null || isJson(text)) return;
  storage.setItem(UNREADABLE_KEY, text);
  logger.warn(`[local-printers] нечитаемый список сохранён под ${UNREADABLE_KEY}`);
}

export function writeLocalPrinters(records: LocalPrinter[]): void {
  try {
    keepUnreadable(window.localStorage);
    window.localStorage.setItem(LOCAL_PRINTERS_KEY, JSON.stringify(records));
  } catch {
    logger.warn('[local-printers] не удалось сохранить в хранилище');
  }
}

function rewrite(change: (records: LocalPrinter[]) => LocalPrinter[]): LocalPrinter[] {
  const records = change(readLocalPrinters());
  writeLocalPrinters(records);
  return records;
}

/** Replaces the record with the same id or appends it. */
export const upsertLocalPrinter = (record: LocalPrinter) =>
  rewrite((records) => (records.some((r) => r.id === record.id) ? records.map((r) => (r.id === record.id ? record : r)) : [...records, record]));

export const removeLocalPrinter = (id: string) => rewrite((records) => records.filter((r) => r.id !== id));

/** Applies `change` to the stored record `id`; an unknown id changes nothing. */
export const updateLocalPrinter = (id: string, change: (record: LocalPrinter) => LocalPrinter) => rewrite((records) => records.map((r) => (r.id === id ? change(r) : r)));

/** The record as `accountSub` may see it: a hub link made by another account (or seen signed out) is left out. */
export function visibleTo(printer: LocalPrinter, accountSub: string | null): LocalPrinter {
  if (accountSub !== null && printer.hubAccountSub === accountSub) return printer;
  if (!LINK_FIELDS.some((field) => field in printer)) return printer;
  const visible = { ...printer };
  for (const field of LINK_FIELDS) delete visible[field];
  return visible;
}
