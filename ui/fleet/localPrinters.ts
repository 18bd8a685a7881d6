// The printers added on this computer, kept as a JSON array in local storage.
// Reading never fails: storage trouble gives an empty list, bad rows are skipped.
import { logger } from '../shell/logger';
import type { LocalPrinter } from './printerRecord';

export const LOCAL_PRINTERS_KEY = 'kelvora:local-printers';

const LINK_FIELDS = ['hubDeviceId', 'channel', 'hubAccountSub'] as const;

function isLocalPrinter(row: unknown): row is LocalPrinter {
  if (typeof row !== 'object' || row === null || Array.isArray(row)) return false;
  const r = row as Record<string, unknown>;
  return (
    r.source === 'local' &&
    typeof r.id === 'string' &&
    r.id.startsWith('local:') &&
    typeof r.name === 'string' &&
    typeof r.host === 'string' &&
    (r.port === null || typeof r.port === 'number') &&
    typeof r.addedAt === 'string' &&
    (r.hubDeviceId === undefined || (Number.isSafeInteger(r.hubDeviceId) && (r.hubDeviceId as number) > 0)) &&
    (r.channel === undefined || typeof r.channel === 'string') &&
    (r.catalogModelKey === undefined || r.catalogModelKey === null || typeof r.catalogModelKey === 'string')
  );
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
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    logger.warn('[local-printers] хранилище нечитаемо, начинаем с пустого списка');
    return [];
  }
  return Array.isArray(value) ? value.filter(isLocalPrinter) : [];
}

/** The record as `accountSub` may see it: a hub link made by another account (or seen signed out) is left out. */
export function visibleTo(printer: LocalPrinter, accountSub: string | null): LocalPrinter {
  if (accountSub !== null && printer.hubAccountSub === accountSub) return printer;
  if (!LINK_FIELDS.some((field) => field in printer)) return printer;
  const visible = { ...printer };
  for (const field of LINK_FIELDS) delete visible[field];
  return visible;
}
