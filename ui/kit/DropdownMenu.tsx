import * as MenuPrimitive from '@radix-ui/react-dropdown-menu';
import { AnimatePresence, motion } from 'framer-motion';
import { Check } from 'lucide-react';
import { createContext, forwardRef, useContext, useState, type ComponentPropsWithoutRef, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { cn } from './cn';
import { EASE_OUT_EXPO, TWEEN } from './motion';

interface MenuState {
  open: boolean;
  setOpen: Dispatch<SetStateAction<boolean>>;
  light: boolean;
}

const MenuContext = createContext<MenuState | null>(null);

export interface DropdownMenuProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  light?: boolean;
  modal?: boolean;
  children?: ReactNode;
}

export function DropdownMenu({ open, defaultOpen = false, onOpenChange, light = false, modal, children }: DropdownMenuProps) {
  const [own, setOwn] = useState(defaultOpen);
  const isOpen = open ?? own;
  const setOpen: Dispatch<SetStateAction<boolean>> = (value) => {
    const next = typeof value === 'function' ? value(isOpen) : value;
    if (open === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  return (
    <MenuContext.Provider value={{ open: isOpen, setOpen, light }}>
      <MenuPrimitive.Root open={isOpen} onOpenChange={setOpen} modal={modal}>
        {children}
      </MenuPrimitive.Root>
    </MenuContext.Provider>
  );
}

export const DropdownMenuTrigger = MenuPrimitive.Trigger;
export const DropdownMenuGroup = MenuPrimitive.Group;

function surface(light: boolean) {
  return light
    ? 'bg-white/95 border border-black/10 text-gray-900'
    : 'bg-[rgba(15,5,28,var(--kv-surface-alpha))] border border-accent/15 [-webkit-backdrop-filter:var(--kv-blur-md)] text-foreground';
}

const CONTENT = 'z-[140] min-w-[200px] overflow-x-hidden overflow-y-auto rounded-[12px] p-1.5 max-h-[var(--radix-dropdown-menu-content-available-height)]';

export interface DropdownMenuContentProps extends ComponentPropsWithoutRef<typeof MenuPrimitive.Content> {
  light?: boolean;
}

export const DropdownMenuContent = forwardRef<HTMLDivElement, DropdownMenuContentProps>(function DropdownMenuContent(
  { sideOffset = 8, light, className, children, ...props },
  ref,
) {
  const state = useContext(MenuContext);
  const isLight = light ?? state?.light ?? false;
  if (!state) {
    return (
      <MenuPrimitive.Portal>
        <MenuPrimitive.Content ref={ref} sideOffset={sideOffset} className={cn(CONTENT, surface(isLight), className)} {...props}>
          {children}
        </MenuPrimitive.Content>
      </MenuPrimitive.Portal>
    );
  }
  return (
    <AnimatePresence>
      {state.open && (
        <MenuPrimitive.Portal forceMount>
          {/* The portal slots onto one element: the dimmer and the menu share a wrapper. */}
          <div>
            <motion.div
              aria-hidden="true"
              className={cn('pointer-events-none fixed inset-0 z-[139]', isLight ? 'bg-black/10' : 'bg-black/20')}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
            />
            <MenuPrimitive.Content ref={ref} sideOffset={sideOffset} forceMount asChild {...props}>
              <motion.div
                className={cn(CONTENT, surface(isLight), className)}
                initial={{ opacity: 0, scale: 0.95, y: -8 }}
                animate={{ opacity: 1, scale: 1, y: 0, transition: { duration: 0.3, ease: EASE_OUT_EXPO } }}
                exit={{ opacity: 0, scale: 0.98, y: -4, transition: TWEEN.quick }}
              >
                {children}
              </motion.div>
            </MenuPrimitive.Content>
          </div>
        </MenuPrimitive.Portal>
      )}
    </AnimatePresence>
  );
});

const ITEM =
  'relative flex cursor-pointer select-none items-center gap-2 rounded-[8px] px-2.5 py-2 text-[14px] outline-none ' +
  'transition-colors hover:bg-primary/8 data-[highlighted]:bg-primary/12 data-[disabled]:pointer-events-none ' +
  'data-[disabled]:opacity-50 [&:not(:last-child)]:after:absolute [&:not(:last-child)]:after:inset-x-2 ' +
  '[&:not(:last-child)]:after:-bottom-px [&:not(:last-child)]:after:h-px [&:not(:last-child)]:after:bg-white/6';

export interface DropdownMenuItemProps extends ComponentPropsWithoutRef<typeof MenuPrimitive.Item> {
  inset?: boolean;
  destructive?: boolean;
  light?: boolean;
}

export const DropdownMenuItem = forwardRef<HTMLDivElement, DropdownMenuItemProps>(function DropdownMenuItem({ inset, destructive, light, className, ...props }, ref) {
  return <MenuPrimitive.Item ref={ref} className={cn(ITEM, inset && 'pl-8', destructive && 'text-red-400', light && 'text-gray-800', className)} {...props} />;
});

export const DropdownMenuCheckboxItem = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof MenuPrimitive.CheckboxItem>>(function DropdownMenuCheckboxItem(
  { className, children, checked, ...props },
  ref,
) {
  return (
    <MenuPrimitive.CheckboxItem ref={ref} checked={checked} className={cn(ITEM, 'pl-8', className)} {...props}>
      <span className="absolute left-2 flex h-4 w-4 items-center justify-center">
        <MenuPrimitive.ItemIndicator asChild>
          <motion.span initial={{ scale: 0 }} animate={{ scale: 1 }} transition={{ type: 'spring', stiffness: 500, damping: 30 }}>
            <Check size={14} className="text-accent" />
          </motion.span>
        </MenuPrimitive.ItemIndicator>
      </span>
      {children}
    </MenuPrimitive.CheckboxItem>
  );
});

export function DropdownMenuLabel({ inset, className, ...props }: ComponentPropsWithoutRef<typeof MenuPrimitive.Label> & { inset?: boolean }) {
  return <MenuPrimitive.Label className={cn('px-2.5 py-1.5 font-mono text-[11px] uppercase text-accent/50', inset && 'pl-8', className)} {...props} />;
}

export function DropdownMenuSeparator({ className, ...props }: ComponentPropsWithoutRef<typeof MenuPrimitive.Separator>) {
  return <MenuPrimitive.Separator className={cn('my-1.5 h-px bg-white/10', className)} {...props} />;
}
