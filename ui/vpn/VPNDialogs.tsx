// The VPN's dialogs over every page: re-registration and its success notice.
import { useTranslation } from 'react-i18next';
import { SuccessModal } from '../kit';
import { ReRegistrationModal } from './ReRegistrationModal';
import { useVPNIfProvided } from './VPNProvider';

export function VPNDialogs() {
  const { t } = useTranslation();
  const vpn = useVPNIfProvided();
  if (!vpn) return null;
  return (
    <>
      <ReRegistrationModal isOpen={vpn.showReRegistrationModal} onConfirm={vpn.confirmReRegistration} onCancel={vpn.cancelReRegistration} />
      <SuccessModal isOpen={vpn.showSuccessModal} onClose={vpn.closeSuccessModal} title={t('common.success')} message={vpn.successMessage} />
    </>
  );
}
