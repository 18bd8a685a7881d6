// Runs a printer command and reports its failure as an error toast.
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { useToast } from '../page/ToastProvider';

/**
 * The sentence under `failedKey` that says what failed, then the raw reason
 * ("HTTP 404: Not Found") when there is one, since printers and transports
 * answer in their own words; with no reason, the text under `bareKey`.
 */
export function failureText(t: TFunction, failedKey: string, reason: string | null | undefined, bareKey = failedKey): string {
  return reason ? t('pp.commandFailed.withReason', { what: t(failedKey), reason }) : t(bareKey);
}

/** `failed` names the sentence that says what failed (a text key, one call may name another). */
export function useCommandFeedback(tag: string, failed: string) {
  const { t } = useTranslation();
  const toast = useToast();
  return async (action: () => Promise<unknown>, failedKey = failed): Promise<boolean> => {
    try {
      await action();
      return true;
    } catch (error) {
      console.error(`[${tag}] command failed:`, error);
      toast.error(failureText(t, failedKey, error instanceof Error ? error.message : null));
      return false;
    }
  };
}
