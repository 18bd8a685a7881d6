// Hub write failures as notices: the status picks the text.
import { httpStatusOf, serverMessageOf } from '../hub/errors';

export type Translate = (key: string, values?: Record<string, unknown>) => string;
export type Notice = { kind: 'message'; tone: 'warning' | 'error'; text: string } | null;

export const warning = (text: string): Notice => ({ kind: 'message', tone: 'warning', text });
export const failure = (text: string): Notice => ({ kind: 'message', tone: 'error', text });

export function writeErrorNotice(error: unknown, t: Translate, conflictKey = 'production.nameTaken'): Notice {
  const status = httpStatusOf(error);
  if (status === 403) return warning(t('production.notAPlanner'));
  if (status === 409) return warning(t(conflictKey));
  return failure(t('production.writeFailed'));
}

export function inventoryWriteNotice(error: unknown, t: Translate, scope: 'company' | 'spool'): Notice {
  const status = httpStatusOf(error);
  if (status === 403) return warning(t('production.inventory.errors.forbidden'));
  if (scope === 'spool' && status === 404) return warning(t('production.inventory.errors.noSpool'));
  if (scope === 'spool' && status === 409) return warning(t('production.inventory.errors.writtenOff'));
  return failure(t('production.writeFailed'));
}

/** The server's message of a failure, for matching the hub's fixed phrases. */
export const messageOf = (error: unknown) => serverMessageOf(error, '');
