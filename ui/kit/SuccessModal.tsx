import { CircleCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from './Button';
import { Modal } from './Modal';

export interface SuccessModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  message: ReactNode;
}

export function SuccessModal({ isOpen, onClose, title, message }: SuccessModalProps) {
  const { t } = useTranslation();
  return (
    <Modal isOpen={isOpen} onClose={onClose} maxWidth="450px">
      <div className="flex flex-col items-center text-center">
        <span
          className={
            'mb-6 flex h-16 w-16 items-center justify-center rounded-full ' +
            'bg-[linear-gradient(135deg,var(--color-success-badge-start),var(--color-success-badge-end))] ' +
            'shadow-[0_0_24px_rgba(110,224,122,0.45)]'
          }
        >
          <CircleCheck size={32} className="text-white" strokeWidth={2.5} />
        </span>
        <h2 className="text-[24px] font-semibold">{title}</h2>
        <p className="mb-8 mt-2 text-muted-foreground">{message}</p>
        <Button variant="success" className="min-w-[140px]" onClick={onClose}>
          {t('common.great')}
        </Button>
      </div>
    </Modal>
  );
}
