// The account tab's deletion controls: a button while no request is active,
// else a status line; the dialog with the form or the confirmation.
import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription } from '../kit/Alert';
import { Button } from '../kit/Button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../kit/Dialog';
import { Textarea } from '../kit/Textarea';
import { DELETION_DAYS, filedOnDate, isActive, REASON_LIMIT } from './deletion';
import { useDeletionRequest, type DeletionState } from './useDeletionRequest';

function DeletionDialog({ state, email, onClose }: { state: DeletionState; email: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const [reason, setReason] = useState('');
  const { request, submitting, failed, existed, submit } = state;
  const date = isActive(request) ? filedOnDate(request.createdAt, i18n.language) : null;
  const confirmed = existed || isActive(request);
  return (
    <DialogContent size="md" style={{ width: 'min(460px, 92vw)', maxHeight: '90vh' }} data-deletion-dialog="">
      {confirmed ? (
        <>
          <DialogHeader>
            <DialogTitle>{t(existed ? 'settings.deletion.existingTitle' : 'settings.deletion.acceptedTitle')}</DialogTitle>
          </DialogHeader>
          <p className="text-[14px] leading-relaxed text-white/75">{t('settings.deletion.acceptedBody', { days: DELETION_DAYS, email })}</p>
          {date && <p className="text-[13px] text-white/55">{t('settings.deletion.filedOn', { date })}</p>}
          <div className="mt-4 flex justify-end">
            <Button variant="secondary" size="compact" onClick={onClose}>
              {t('common.close')}
            </Button>
          </div>
        </>
      ) : (
        <>
          <DialogHeader>
            <DialogTitle>{t('settings.deleteAccountTitle')}</DialogTitle>
          </DialogHeader>
          <div className="flex flex-col gap-3 text-[14px] leading-relaxed text-white/75">
            <p>{t('settings.deletion.willDelete')}</p>
            <p>{t('settings.deletion.timing', { days: DELETION_DAYS })}</p>
            <Textarea
              label={t('settings.deletion.reasonLabel')}
              rows={3}
              maxLength={REASON_LIMIT}
              value={reason}
              disabled={submitting}
              fullWidth
              onChange={(event) => setReason(event.target.value)}
            />
            {failed && (
              <Alert variant="destructive" role="alert">
                <AlertDescription>{t('settings.deletion.failed')}</AlertDescription>
              </Alert>
            )}
          </div>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="ghost" size="compact" onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button variant="destructive" size="compact" disabled={submitting} onClick={() => void submit(reason)}>
              {t(failed ? 'settings.deletion.retry' : 'settings.deleteAccount')}
            </Button>
          </div>
        </>
      )}
    </DialogContent>
  );
}

/** Placed beside the sign-out button of the account tab. */
export function AccountDeletion({ token, email }: { token: string | null; email: string }) {
  const { t, i18n } = useTranslation();
  const state = useDeletionRequest(token);
  const [open, setOpen] = useState(false);
  const { request, reset } = state;
  const date = isActive(request) ? filedOnDate(request.createdAt, i18n.language) : null;
  return (
    <>
      {isActive(request) ? (
        <p role="status" className="w-full text-[13px] text-white/70" data-deletion-status="">
          {t(`settings.deletion.status.${request.status}`)}
          {date && ` ${t('settings.deletion.filedOn', { date })}`}
        </p>
      ) : (
        <Button
          variant="destructive"
          size="xs"
          onClick={() => {
            reset();
            setOpen(true);
          }}
        >
          <Trash2 size={14} />
          {t('settings.deleteAccount')}
        </Button>
      )}
      <Dialog open={open} onOpenChange={setOpen}>
        {open && <DeletionDialog state={state} email={email} onClose={() => setOpen(false)} />}
      </Dialog>
    </>
  );
}
