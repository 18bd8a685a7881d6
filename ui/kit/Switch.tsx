import * as SwitchPrimitive from '@radix-ui/react-switch';
import { motion } from 'framer-motion';
import { forwardRef, useState, type ComponentPropsWithoutRef } from 'react';
import { cn } from './cn';
import { MOTION } from './motion';

const SIZES = {
  default: { track: 'h-9 w-[68px]', thumb: 28, off: 2, on: 34 },
  sm: { track: 'h-[31px] w-[58px]', thumb: 24, off: 2, on: 28 },
} as const;

export interface SwitchProps extends ComponentPropsWithoutRef<typeof SwitchPrimitive.Root> {
  size?: keyof typeof SIZES;
}

export const Switch = forwardRef<HTMLButtonElement, SwitchProps>(function Switch({ size = 'default', checked, defaultChecked, onCheckedChange, className, ...props }, ref) {
  const [own, setOwn] = useState(defaultChecked ?? false);
  const on = checked ?? own;
  const geometry = SIZES[size];
  return (
    <SwitchPrimitive.Root
      ref={ref}
      checked={on}
      onCheckedChange={(next) => {
        if (checked === undefined) setOwn(next);
        onCheckedChange?.(next);
      }}
      className={cn(
        'relative inline-flex shrink-0 items-center rounded-full transition-colors duration-300 disabled:cursor-not-allowed disabled:opacity-50',
        geometry.track,
        on ? 'bg-[linear-gradient(90deg,var(--color-primary),var(--color-interactive),var(--color-switch-on-end))] shadow-[0_0_14px_rgba(91,93,255,0.45)]' : 'bg-gray-500/10',
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb asChild>
        <motion.span
          className="absolute top-1/2 -translate-y-1/2 rounded-full bg-white shadow"
          style={{ width: geometry.thumb, height: geometry.thumb }}
          initial={false}
          animate={{ left: on ? geometry.on : geometry.off }}
          transition={MOTION.switchThumb}
        />
      </SwitchPrimitive.Thumb>
    </SwitchPrimitive.Root>
  );
});
