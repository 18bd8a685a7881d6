// The remote-access dialog the printer list opens: enrolment of a local
// printer, or, for a printer this account linked, its removal from the account.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../services/session/AuthProvider';
import { decodeJwtPayload } from '../services/session/token';
import { Alert, Button, ConfirmDialog, Modal } from '../kit';
import { logger } from '../framework/logger';
import { CopyBlock } from './CopyBlock';
import { UNINSTALL_COMMAND } from './enrollment';
import { EnrollmentScreen } from './EnrollmentScreen';
import { localPrinterOf, useRemoteHost } from './remoteHost';
import type { LocalPrinter } from '../services/printers/printerRecord';

const textSub = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

function accountSub(token: string | null, userInfo: unknown): string | null {
  const fromToken = token ? textSub(decodeJwtPayload(token)?.sub) : null;
  return fromToken ?? (typeof userInfo === 'object' && userInfo !== null ? textSub((userInfo as { sub?: unknown }).sub) : null);
}

function RemovalView({ printer, close }: { printer: LocalPrinter; close: () => void }) {
  const { t } = useTranslation();
  const { deletePrinter, setHubLink } = useRemoteHost();
  const [asking, setAsking] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [failed, setFailed] = useState(false);
  const remove = async () => {
    setAsking(false);
    const deviceId = printer.hubDeviceId;
    if (removing || !deviceId) return;
    setRemoving(true);
    setFailed(false);
    try {
      await deletePrinter?.(deviceId);
      setHubLink?.(printer.id);
      close();
    } catch (error) {
      logger.warn('[remote-access] removal failed:', error);
      setFailed(true);
      setRemoving(false);
    }
  };
  return (
    <div className="flex flex-col gap-4" data-remote-removal>
      <span className="font-semibold">{printer.name}</span>
      <p className="text-sm text-muted-foreground">{t('remoteAccess.uninstallHint')}</p>
      <CopyBlock text={UNINSTALL_COMMAND} label={t('remoteAccess.copy')} />
      {failed && <Alert variant="destructive">{t('remoteAccess.removeFailed')}</Alert>}
      <div className="flex justify-end">
        <Button variant="destructive" disabled={removing} onClick={() => !removing && printer.hubDeviceId && setAsking(true)}>
          {t('remoteAccess.removeAccount')}
        </Button>
      </div>
      <ConfirmDialog
        open={asking}
        title={t('remoteAccess.removeAccount')}
        message={t('remoteAccess.confirmRemove')}
        confirmLabel={t('remoteAccess.removeAccount')}
        danger
        onConfirm={() => void remove()}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}

export function RemoteAccessDialog() {
  const { t } = useTranslation();
  const { authToken, userInfo } = useAuth();
  const host = useRemoteHost();
  const request = host.remoteDialog;
  const printer = request ? localPrinterOf(host.printers, request.id) : undefined;
  const sub = accountSub(authToken, userInfo);
  if (!request || !printer || !authToken || !sub) return null;
  if (request.remove && !(printer.hubDeviceId && printer.hubAccountSub === sub)) return null;
  const close = () => host.setRemoteDialog?.(null);
  return (
    <Modal isOpen onClose={close} title={t(request.remove ? 'remoteAccess.uninstall' : 'remoteAccess.title')} maxWidth="600px">
      {request.remove ? <RemovalView printer={printer} close={close} /> : <EnrollmentScreen key={`${printer.id}/${sub}`} printer={printer} token={authToken} close={close} />}
    </Modal>
  );
}
