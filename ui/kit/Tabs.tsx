import * as TabsPrimitive from '@radix-ui/react-tabs';
import { motion } from 'framer-motion';
import { createContext, forwardRef, useContext, useId, useState, type ComponentPropsWithoutRef } from 'react';
import { cn } from './cn';
import { MOTION } from './motion';

export type TabsVariant = 'default' | 'underlined' | 'pills' | 'glow' | 'minimal' | 'liquid' | 'segmented' | 'crystal';
export type TabsSize = 'sm' | 'md' | 'lg';

interface TabsState {
  value: string | undefined;
  variant: TabsVariant;
  size: TabsSize;
  indicatorId: string;
}

const TabsContext = createContext<TabsState>({ value: undefined, variant: 'default', size: 'md', indicatorId: 'tabs-indicator' });

export interface TabsProps extends ComponentPropsWithoutRef<typeof TabsPrimitive.Root> {
  variant?: TabsVariant;
  size?: TabsSize;
  layoutId?: string;
}

export const Tabs = forwardRef<HTMLDivElement, TabsProps>(function Tabs({ value, defaultValue, onValueChange, variant = 'default', size = 'md', layoutId, ...props }, ref) {
  const generated = useId();
  const [own, setOwn] = useState(defaultValue);
  const active = value ?? own;
  const change = (next: string) => {
    if (value === undefined) setOwn(next);
    onValueChange?.(next);
  };
  const indicatorId = `${layoutId ?? generated}-indicator`;
  return (
    <TabsContext.Provider value={{ value: active, variant, size, indicatorId }}>
      <TabsPrimitive.Root ref={ref} value={active} onValueChange={change} {...props} />
    </TabsContext.Provider>
  );
});

const PADDED_HEIGHT: Record<TabsSize, string> = { sm: 'h-9', md: 'h-12', lg: 'h-14' };

const LIST: Record<TabsVariant, string> = {
  default: 'rounded-[14px] bg-white/[0.04] p-1',
  glow: 'rounded-[14px] bg-white/[0.04] p-1 shadow-[0_0_20px_rgba(91,93,255,0.15)]',
  liquid: 'rounded-[16px] glass p-1',
  segmented: 'rounded-[12px] bg-black/30 p-1',
  crystal: 'rounded-[16px] glass-strong p-1',
  underlined: 'h-12 gap-8 border-b border-white/10',
  pills: 'h-10 gap-2',
  minimal: 'h-10 gap-1',
};

export const TabsList = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof TabsPrimitive.List>>(function TabsList({ className, ...props }, ref) {
  const { variant, size } = useContext(TabsContext);
  const padded = !['underlined', 'pills', 'minimal'].includes(variant);
  return <TabsPrimitive.List ref={ref} className={cn('relative inline-flex items-center', LIST[variant], padded && PADDED_HEIGHT[size], className)} {...props} />;
});

const TRIGGER_SIZE: Record<TabsSize, string> = {
  sm: 'px-4 py-1.5 text-[12px]',
  md: 'px-6 py-2 text-[14px]',
  lg: 'px-7 py-2.5 text-[16px]',
};
const MINIMAL_SIZE: Record<TabsSize, string> = { sm: 'px-2 py-1 text-[11px]', md: 'px-3 py-1.5 text-[13px]', lg: 'px-4 py-2 text-[14px]' };

const INDICATOR: Record<Exclude<TabsVariant, 'pills'>, string> = {
  default: 'inset-0 rounded-[10px] bg-primary/20 border border-primary/40',
  glow: 'inset-0 rounded-[10px] bg-primary/25 shadow-[0_0_16px_rgba(91,93,255,0.5)]',
  liquid: 'inset-0 rounded-[12px] bg-[linear-gradient(135deg,rgba(91,93,255,0.35),rgba(142,223,248,0.2))]',
  segmented: 'inset-0 rounded-[8px] bg-white/10',
  crystal: 'inset-0 rounded-[12px] bg-white/12 border border-white/20',
  underlined: 'inset-x-0 -bottom-px h-0.5 bg-primary',
  minimal: 'inset-x-1 bottom-0 h-px bg-accent',
};

export const TabsTrigger = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof TabsPrimitive.Trigger>>(function TabsTrigger(
  { className, children, value, ...props },
  ref,
) {
  const { value: active, variant, size, indicatorId } = useContext(TabsContext);
  const isActive = active === value;
  return (
    <TabsPrimitive.Trigger
      ref={ref}
      value={value}
      className={cn(
        'relative inline-flex items-center justify-center gap-2 whitespace-nowrap font-medium text-white/60 outline-none ' +
          'transition-colors duration-300 data-[state=active]:text-white disabled:opacity-50',
        variant === 'minimal' ? MINIMAL_SIZE[size] : TRIGGER_SIZE[size],
        variant === 'underlined' && 'px-0',
        variant === 'pills' &&
          'rounded-full border border-transparent data-[state=active]:border-primary/50 ' +
            'data-[state=active]:bg-[linear-gradient(135deg,var(--color-primary),var(--color-secondary))] ' +
            'data-[state=active]:shadow-[0_0_14px_rgba(91,93,255,0.4)]',
        className,
      )}
      {...props}
    >
      {isActive && variant !== 'pills' && (
        <motion.span layoutId={indicatorId} data-tab-indicator="" className={cn('absolute', INDICATOR[variant])} transition={MOTION.tabIndicator} />
      )}
      <span className="relative z-[1] inline-flex items-center gap-2">{children}</span>
    </TabsPrimitive.Trigger>
  );
});

export const TabsContent = TabsPrimitive.Content;
