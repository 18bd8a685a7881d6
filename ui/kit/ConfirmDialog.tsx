import { useCallback, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from './AlertDialog';
import { cn } from './cn';
import { WarningIcon } from './Icons';
import { useFocusReturn } from './useFocusReturn';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ open, title, message, confirmLabel, cancelLabel, danger = true, onConfirm, onCancel }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const focus = useFocusReturn();
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialogContent {...focus}>
        <AlertDialogHeader>
          <div className="flex items-center gap-3">
            <span
              data-tone={danger ? 'danger' : 'neutral'}
              className={cn('flex h-9 w-9 shrink-0 items-center justify-center rounded-[10px]', danger ? 'bg-red-500/10' : 'bg-primary/10')}
            >
              <WarningIcon size={18} className={danger ? 'text-destructive' : 'text-interactive'} />
            </span>
            <AlertDialogTitle className="text-[16px]">{title}</AlertDialogTitle>
          </div>
          <AlertDialogDescription className="mt-3">{message}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel onClick={onCancel}>{cancelLabel ?? t('common.cancel')}</AlertDialogCancel>
          <AlertDialogAction onClick={onConfirm} className={danger ? undefined : 'border-primary/30 bg-primary/15 text-interactive'}>
            {confirmLabel ?? t('common.confirm')}
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

export interface ConfirmOptions {
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
}

interface Pending {
  options: ConfirmOptions;
  resolve: (confirmed: boolean) => void;
}

/** One confirmation at a time; asking again while one is open answers the earlier one with false. */
export function useConfirm() {
  const [pending, setPending] = useState<Pending | null>(null);

  const confirm = useCallback(
    (options: ConfirmOptions) =>
      new Promise<boolean>((resolve) => {
        setPending((previous) => {
          previous?.resolve(false);
          return { options, resolve };
        });
      }),
    [],
  );

  const settle = (answer: boolean) => {
    pending?.resolve(answer);
    setPending(null);
  };

  const dialog = (
    <ConfirmDialog
      open={pending !== null}
      title={pending?.options.title ?? ''}
      message={pending?.options.message ?? ''}
      confirmLabel={pending?.options.confirmLabel}
      danger={pending?.options.danger ?? true}
      onConfirm={() => settle(true)}
      onCancel={() => settle(false)}
    />
  );
  return { dialog, confirm };
}
