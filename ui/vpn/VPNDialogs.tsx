// The remote-access dialogs over every page: re-registration, its success
// notice, and enrolment or removal of a printer the printer list asks for.
import { useTranslation } from 'react-i18next';
import { SuccessModal } from '../kit';
import { ReRegistrationModal } from './ReRegistrationModal';
import { RemoteAccessDialog } from './RemoteAccessDialog';
import { useVPNIfProvided } from './VPNProvider';

export function VPNDialogs() {
  const { t } = useTranslation();
  const vpn = useVPNIfProvided();
  if (!vpn) return null;
  return (
    <>
      <ReRegistrationModal isOpen={vpn.showReRegistrationModal} onConfirm={vpn.confirmReRegistration} onCancel={vpn.cancelReRegistration} />
      <SuccessModal isOpen={vpn.showSuccessModal} onClose={vpn.closeSuccessModal} title={t('common.success')} message={vpn.successMessage} />
      <RemoteAccessDialog />
    </>
  );
}
