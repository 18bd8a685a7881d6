// Runs a printer command and reports a failure in the console and a toast.
import { useTranslation } from 'react-i18next';
import { useToast } from '../page/ToastProvider';

export function useCommandFeedback(tag: string) {
  const { t } = useTranslation();
  const toast = useToast();
  return async (action: () => Promise<unknown>): Promise<boolean> => {
    try {
      await action();
      return true;
    } catch (error) {
      console.error(`[${tag}] command failed:`, error);
      toast.error(error instanceof Error && error.message ? error.message : t('pp.commandError'));
      return false;
    }
  };
}
