import * as AlertPrimitive from '@radix-ui/react-alert-dialog';
import { AnimatePresence, motion } from 'framer-motion';
import { createContext, useContext, useEffect, useState, type ComponentPropsWithoutRef, type HTMLAttributes, type ReactNode } from 'react';
import { Button, type ButtonVariant } from './Button';
import { cn } from './cn';
import { EASE_OUT_EXPO, TWEEN, useKitReducedMotion } from './motion';

const OpenContext = createContext(false);

export interface AlertDialogProps {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  children?: ReactNode;
}

/** Holds its own state; follows the property whenever it changes and closes at once on dismissal. */
export function AlertDialog({ open, onOpenChange, children }: AlertDialogProps) {
  const [own, setOwn] = useState(open ?? false);
  useEffect(() => {
    if (open !== undefined) setOwn(open);
  }, [open]);
  const change = (next: boolean) => {
    setOwn(next);
    onOpenChange?.(next);
  };
  return (
    <AlertPrimitive.Root open={own} onOpenChange={change}>
      <OpenContext.Provider value={own}>{children}</OpenContext.Provider>
    </AlertPrimitive.Root>
  );
}

export const AlertDialogTrigger = AlertPrimitive.Trigger;

export function AlertDialogContent({ className, children, ...props }: ComponentPropsWithoutRef<typeof AlertPrimitive.Content>) {
  const open = useContext(OpenContext);
  const reduced = useKitReducedMotion();
  const shift = reduced ? { scale: 1, y: 0 } : null;
  return (
    <AnimatePresence>
      {open && (
        <AlertPrimitive.Portal forceMount>
          <AlertPrimitive.Overlay asChild forceMount>
            <motion.div
              className="fixed inset-0 z-[130] bg-[rgba(15,5,28,var(--kv-overlay-alpha))] [-webkit-backdrop-filter:var(--kv-blur-sm)]"
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={{ duration: reduced ? 0.01 : 0.15 }}
            />
          </AlertPrimitive.Overlay>
          <AlertPrimitive.Content asChild forceMount {...props}>
            <motion.div
              className={cn(
                'fixed left-1/2 top-1/2 z-[130] -translate-x-1/2 -translate-y-1/2 grid w-full max-w-[32rem] gap-6 rounded-[24px] border border-accent/25 p-8',
                'bg-[linear-gradient(135deg,rgba(15,5,28,var(--kv-surface-alpha)),rgba(25,28,243,var(--kv-tint-alpha)))]',
                className,
              )}
              initial={shift ?? { opacity: 0, scale: 0.96, y: 24 }}
              animate={{ opacity: 1, scale: 1, y: 0, transition: reduced ? { duration: 0.01 } : { duration: 0.3, ease: EASE_OUT_EXPO } }}
              exit={{ opacity: 0, ...(shift ?? { scale: 0.98, y: 12 }), transition: reduced ? { duration: 0.01 } : TWEEN.quick }}
            >
              {children}
            </motion.div>
          </AlertPrimitive.Content>
        </AlertPrimitive.Portal>
      )}
    </AnimatePresence>
  );
}

export function AlertDialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col gap-2 text-center sm:text-left', className)} {...props} />;
}

export function AlertDialogFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col-reverse gap-2 sm:flex-row sm:justify-end', className)} {...props} />;
}

export function AlertDialogTitle({ className, ...props }: ComponentPropsWithoutRef<typeof AlertPrimitive.Title>) {
  return <AlertPrimitive.Title className={cn('font-heading text-[28px] font-bold', className)} {...props} />;
}

export function AlertDialogDescription({ className, ...props }: ComponentPropsWithoutRef<typeof AlertPrimitive.Description>) {
  return <AlertPrimitive.Description className={cn('font-mono text-[14px] text-muted-foreground', className)} {...props} />;
}

type ActionProps = ComponentPropsWithoutRef<typeof Button> & { variant?: ButtonVariant };

export function AlertDialogAction({ variant = 'destructive', ...props }: ActionProps) {
  return (
    <AlertPrimitive.Action asChild>
      <Button variant={variant} {...props} />
    </AlertPrimitive.Action>
  );
}

export function AlertDialogCancel({ variant = 'outline', ...props }: ActionProps) {
  return (
    <AlertPrimitive.Cancel asChild>
      <Button variant={variant} {...props} />
    </AlertPrimitive.Cancel>
  );
}
