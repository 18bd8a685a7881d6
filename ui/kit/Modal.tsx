import type { ReactNode } from 'react';
import { Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle, type DialogSize } from './Dialog';
import { cn } from './cn';
import type { FocusHandlers } from './focusHandlers';

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  maxWidth?: string;
  compactHeader?: boolean;
  focusHandlers?: FocusHandlers;
}

export function modalSize(maxWidth: string | undefined): DialogSize {
  if (maxWidth === '500px') return 'sm';
  if (maxWidth === '900px') return 'xl';
  return 'md';
}

export function Modal({ isOpen, onClose, title, children, maxWidth, compactHeader = false, focusHandlers }: ModalProps) {
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent size={modalSize(maxWidth)} style={maxWidth ? { maxWidth } : undefined} className={cn(compactHeader && 'gap-0')} {...focusHandlers}>
        {title && (
          <DialogHeader className={cn(compactHeader && 'mb-0')}>
            <DialogTitle>{title}</DialogTitle>
          </DialogHeader>
        )}
        <DialogBody>{children}</DialogBody>
      </DialogContent>
    </Dialog>
  );
}
