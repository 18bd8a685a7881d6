// Slot of the VPN's administrator-password prompt; the VPN feature fills it.
export interface SudoPasswordPromptProps {
  isOpen: boolean;
  onSubmit: (password: string) => Promise<void>;
  onCancel: () => void;
  reason: string;
}

export default function SudoPasswordPrompt(_props: SudoPasswordPromptProps) {
  return null;
}
