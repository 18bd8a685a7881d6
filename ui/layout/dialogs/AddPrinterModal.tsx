// Slot of the add-printer dialog; the fleet feature fills it.
export interface AddPrinterModalProps {
  authToken: string | null;
  onUnauthorized: () => void;
  onClose: () => void;
  onSuccess: (kind: string) => void;
}

export default function AddPrinterModal(_props: AddPrinterModalProps) {
  return null;
}
