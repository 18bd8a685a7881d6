import * as DialogPrimitive from '@radix-ui/react-dialog';
import { AnimatePresence, motion } from 'framer-motion';
import { X } from 'lucide-react';
import { createContext, forwardRef, useContext, useState, type ComponentPropsWithoutRef, type HTMLAttributes, type ReactNode } from 'react';
import styles from '../styles/dialog.module.css';
import { cn } from './cn';
import { EASE_SMOOTH, MOTION, useKitReducedMotion } from './motion';

export type DialogSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl' | '2xl' | 'wide' | 'full' | 'screen';

const SIZE_CLASS: Record<DialogSize, string | undefined> = {
  xs: styles.dialogXs,
  sm: styles.dialogSm,
  md: styles.dialogMd,
  lg: styles.dialogLg,
  xl: styles.dialogXl,
  '2xl': styles.dialog2xl,
  wide: styles.dialogWide,
  full: styles.dialogFullScreen,
  screen: styles.dialogTrueFullscreen,
};

const OpenContext = createContext(false);

export interface DialogProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  children?: ReactNode;
}

export function Dialog({ open, defaultOpen = false, onOpenChange, children }: DialogProps) {
  const [own, setOwn] = useState(defaultOpen);
  const isOpen = open ?? own;
  const change = (next: boolean) => {
    if (open === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  return (
    <DialogPrimitive.Root open={isOpen} onOpenChange={change}>
      <OpenContext.Provider value={isOpen}>{children}</OpenContext.Provider>
    </DialogPrimitive.Root>
  );
}

export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

/** Entry and exit of a dialog panel; full-window sizes do not move vertically. */
export function dialogMotion(size: DialogSize, reduced: boolean) {
  if (reduced) {
    const still = { opacity: 1, scale: 1, y: 0 };
    return { initial: { opacity: 0, scale: 1, y: 0 }, animate: still, exit: { opacity: 0, scale: 1, y: 0 }, transition: { duration: 0.01 } };
  }
  const fixedFrame = size === 'full' || size === 'screen';
  return {
    initial: { opacity: 0, scale: 0.94, y: fixedFrame ? 0 : 28 },
    animate: { opacity: 1, scale: 1, y: 0, transition: MOTION.dialogEnter },
    exit: { opacity: 0, scale: 0.96, y: fixedFrame ? 0 : 16, transition: MOTION.dialogExit },
    transition: MOTION.dialogEnter,
  };
}

export interface DialogContentProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  size?: DialogSize;
  'aria-label'?: string;
}

export const DialogContent = forwardRef<HTMLDivElement, DialogContentProps>(function DialogContent(
  { size = 'md', className, children, 'aria-label': ariaLabel, style, ...props },
  ref,
) {
  const open = useContext(OpenContext);
  const reduced = useKitReducedMotion();
  const motionProps = dialogMotion(size, reduced);
  const centred = size !== 'full' && size !== 'screen';
  return (
    <AnimatePresence>
      {open && (
        <DialogPrimitive.Portal forceMount>
          <DialogPrimitive.Overlay asChild forceMount>
            <motion.div
              className={styles.dialogOverlay}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1, transition: { duration: reduced ? 0.01 : 0.22, ease: EASE_SMOOTH } }}
              exit={{ opacity: 0, transition: { duration: reduced ? 0.01 : 0.18, ease: EASE_SMOOTH } }}
            />
          </DialogPrimitive.Overlay>
          <DialogPrimitive.Content asChild forceMount aria-label={ariaLabel ?? 'Dialog'} aria-describedby={undefined} {...props}>
            <motion.div
              ref={ref}
              className={cn(styles.dialogContent, SIZE_CLASS[size], centred && '-translate-x-1/2 -translate-y-1/2', 'p-6', className)}
              style={style}
              {...motionProps}
            >
              {ariaLabel && <DialogPrimitive.Title className="sr-only">{ariaLabel}</DialogPrimitive.Title>}
              {children}
              <DialogPrimitive.Close asChild>
                <motion.button
                  type="button"
                  className="absolute right-4 top-4 text-white/60 hover:text-white"
                  whileHover={{ rotate: 90, scale: 1.1 }}
                  transition={MOTION.buttonHover}
                >
                  <X size={20} />
                  <span className="sr-only">Close</span>
                </motion.button>
              </DialogPrimitive.Close>
            </motion.div>
          </DialogPrimitive.Content>
        </DialogPrimitive.Portal>
      )}
    </AnimatePresence>
  );
});

export function DialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('-mx-6 mb-5 flex flex-col gap-1.5 border-b border-accent/15 px-6 pb-4', className)} {...props} />;
}

export const DialogTitle = forwardRef<HTMLHeadingElement, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(function DialogTitle({ className, ...props }, ref) {
  return <DialogPrimitive.Title ref={ref} className={cn('font-heading text-[28px] font-bold', className)} {...props} />;
});

export const DialogDescription = forwardRef<HTMLParagraphElement, ComponentPropsWithoutRef<typeof DialogPrimitive.Description>>(function DialogDescription(
  { className, ...props },
  ref,
) {
  return <DialogPrimitive.Description ref={ref} className={cn('mt-2 font-mono text-[14px] text-muted-foreground', className)} {...props} />;
});

export function DialogBody({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('-mx-6 flex-1 overflow-y-auto px-6 py-4', className)} {...props} />;
}

export function DialogFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('-mx-6 -mb-6 flex flex-col-reverse gap-2 bg-black/20 px-6 py-4 sm:flex-row sm:justify-end', className)} {...props} />;
}
