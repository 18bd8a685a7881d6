// Slot of the VPN's re-registration dialog; the VPN feature fills it.
export interface ReRegistrationModalProps {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export default function ReRegistrationModal(_props: ReRegistrationModalProps) {
  return null;
}
