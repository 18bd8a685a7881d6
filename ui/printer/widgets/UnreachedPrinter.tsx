// Why a panel has no values: the printer answered with an error, or did not answer.
import { useTranslation } from 'react-i18next';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { answeredWithError } from '../../services/printers/moonraker/client';

export function UnreachedPrinter({ testId }: { testId?: string }) {
  const { t } = useTranslation();
  const { error } = useMoonraker();
  return (
    <p className="text-muted-foreground" data-testid={testId}>
      {answeredWithError(error) ? `${t('pp.notRespondingPrinter')} · ${error}` : `${t('pp.notConnectedPrinter')} · ${t('pp.checkConnectionVpn')}`}
    </p>
  );
}
