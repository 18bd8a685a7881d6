import * as PopoverPrimitive from '@radix-ui/react-popover';
import { AnimatePresence, motion } from 'framer-motion';
import { createContext, forwardRef, useContext, useState, type ComponentPropsWithoutRef, type ReactNode } from 'react';
import { cn } from './cn';
import { TWEEN } from './motion';

type Side = 'top' | 'right' | 'bottom' | 'left';

/** Start offset of floating content: `distance` px back towards its trigger. */
export function towardsTrigger(side: Side, distance: number): { x: number; y: number } {
  switch (side) {
    case 'top':
      return { x: 0, y: distance };
    case 'bottom':
      return { x: 0, y: -distance };
    case 'left':
      return { x: distance, y: 0 };
    case 'right':
      return { x: -distance, y: 0 };
  }
}

const OpenContext = createContext(false);

export interface FloatingRootProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  children?: ReactNode;
}

/** Tracks the open state (property, else own) so content can play its exit. */
export function useFloatingOpen({ open, defaultOpen = false, onOpenChange }: FloatingRootProps) {
  const [own, setOwn] = useState(defaultOpen);
  const isOpen = open ?? own;
  const change = (next: boolean) => {
    if (open === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  return [isOpen, change] as const;
}

export function Popover(props: FloatingRootProps) {
  const [open, change] = useFloatingOpen(props);
  return (
    <PopoverPrimitive.Root open={open} onOpenChange={change}>
      <OpenContext.Provider value={open}>{props.children}</OpenContext.Provider>
    </PopoverPrimitive.Root>
  );
}

export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverAnchor = PopoverPrimitive.Anchor;

export const PopoverContent = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof PopoverPrimitive.Content>>(function PopoverContent(
  { align = 'center', side = 'bottom', sideOffset = 6, className, children, ...props },
  ref,
) {
  const open = useContext(OpenContext);
  const start = towardsTrigger(side, 6);
  return (
    <AnimatePresence>
      {open && (
        <PopoverPrimitive.Portal forceMount>
          <PopoverPrimitive.Content ref={ref} align={align} side={side} sideOffset={sideOffset} forceMount asChild {...props}>
            <motion.div
              className={cn('glass-strong z-[140] w-[18rem] rounded-[16px] p-4 text-foreground outline-none', className)}
              initial={{ opacity: 0, scale: 0.96, ...start }}
              animate={{ opacity: 1, scale: 1, x: 0, y: 0, transition: TWEEN.entrance }}
              exit={{ opacity: 0, scale: 0.97, x: start.x / 2, y: start.y / 2, transition: TWEEN.quick }}
            >
              {children}
            </motion.div>
          </PopoverPrimitive.Content>
        </PopoverPrimitive.Portal>
      )}
    </AnimatePresence>
  );
});
