// Runs a printer command and reports its failure as an error toast.
import { useTranslation } from 'react-i18next';
import { useToast } from '../page/ToastProvider';

/**
 * `failed` names the sentence that says what failed (a text key, one call may
 * name another); the raw reason ("HTTP 404: Not Found") follows it, since
 * printers and transports answer in their own words.
 */
export function useCommandFeedback(tag: string, failed: string) {
  const { t } = useTranslation();
  const toast = useToast();
  return async (action: () => Promise<unknown>, failedKey = failed): Promise<boolean> => {
    try {
      await action();
      return true;
    } catch (error) {
      console.error(`[${tag}] command failed:`, error);
      const reason = error instanceof Error ? error.message : '';
      toast.error(reason ? t('pp.commandFailed.withReason', { what: t(failedKey), reason }) : t(failedKey));
      return false;
    }
  };
}
