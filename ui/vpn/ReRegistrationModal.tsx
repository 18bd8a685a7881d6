// Asks the user to confirm a re-registration after the hub refused this
// computer's key.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Modal, Spinner, WarningIcon } from '../kit';

export interface ReRegistrationModalProps {
  isOpen: boolean;
  onConfirm: () => Promise<void>;
  onCancel: () => void;
}

export function ReRegistrationModal({ isOpen, onConfirm, onCancel }: ReRegistrationModalProps) {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    try {
      await onConfirm();
    } finally {
      setRunning(false);
    }
  };
  return (
    <Modal isOpen={isOpen} onClose={onCancel} maxWidth="500px">
      <div className="flex flex-col items-center gap-4 text-center" data-reregistration>
        <span className="flex h-14 w-14 items-center justify-center rounded-full bg-red-500/12">
          <WarningIcon size={28} className="text-destructive" />
        </span>
        <h2 className="text-[22px] font-semibold">{t('reRegistration.title')}</h2>
        <p className="text-muted-foreground">{t('reRegistration.description')}</p>
        <div className="w-full rounded-[12px] border border-red-500/30 bg-red-500/10 p-3 text-left text-sm text-error">{t('reRegistration.warning')}</div>
        <div className="mt-2 flex w-full justify-end gap-3">
          <Button variant="outline" disabled={running} onClick={onCancel}>
            {t('common.cancel')}
          </Button>
          <Button variant="destructive" disabled={running} onClick={() => void confirm()}>
            {running && <Spinner size="sm" className="mr-2" />}
            {running ? t('common.processing') : t('reRegistration.confirmBtn')}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
