import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { AnimatePresence, motion } from 'framer-motion';
import { createContext, forwardRef, useContext, type ComponentPropsWithoutRef } from 'react';
import { cn } from './cn';
import { TWEEN } from './motion';
import { towardsTrigger, useFloatingOpen, type FloatingRootProps } from './Popover';

const OpenContext = createContext(false);

export const TooltipProvider = TooltipPrimitive.Provider;
export const TooltipTrigger = TooltipPrimitive.Trigger;

export function Tooltip(props: FloatingRootProps) {
  const [open, change] = useFloatingOpen(props);
  return (
    <TooltipPrimitive.Root open={open} onOpenChange={change}>
      <OpenContext.Provider value={open}>{props.children}</OpenContext.Provider>
    </TooltipPrimitive.Root>
  );
}

export const TooltipContent = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof TooltipPrimitive.Content>>(function TooltipContent(
  { side = 'top', sideOffset = 6, className, children, ...props },
  ref,
) {
  const open = useContext(OpenContext);
  const start = towardsTrigger(side, 4);
  return (
    <AnimatePresence>
      {open && (
        <TooltipPrimitive.Portal forceMount>
          <TooltipPrimitive.Content ref={ref} side={side} sideOffset={sideOffset} forceMount asChild {...props}>
            <motion.div
              className={cn('glass-strong z-[140] rounded-[12px] px-3.5 py-2 font-mono text-[13px] text-foreground', className)}
              initial={{ opacity: 0, scale: 0.94, ...start }}
              animate={{ opacity: 1, scale: 1, x: 0, y: 0, transition: TWEEN.entrance }}
              exit={{ opacity: 0, scale: 0.97, x: start.x / 2, y: start.y / 2, transition: TWEEN.quick }}
            >
              {children}
            </motion.div>
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      )}
    </AnimatePresence>
  );
});
