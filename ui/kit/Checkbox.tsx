import * as CheckboxPrimitive from '@radix-ui/react-checkbox';
import { Check, Minus } from 'lucide-react';
import { forwardRef, type ComponentPropsWithoutRef } from 'react';
import { cn } from './cn';

export interface CheckboxProps extends ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root> {
  indeterminate?: boolean;
}

export const Checkbox = forwardRef<HTMLButtonElement, CheckboxProps>(function Checkbox({ indeterminate = false, checked, className, ...props }, ref) {
  return (
    <CheckboxPrimitive.Root
      ref={ref}
      checked={indeterminate ? 'indeterminate' : checked}
      className={cn(
        'peer flex h-6 w-6 shrink-0 items-center justify-center rounded-[8px] border-2 border-gray-500/30 transition-all duration-300 ease-kelvora hover:scale-105',
        'data-[state=checked]:border-primary data-[state=checked]:bg-[linear-gradient(135deg,var(--color-primary),var(--color-secondary))] data-[state=checked]:shadow-[0_0_12px_rgba(91,93,255,0.5)]',
        'data-[state=indeterminate]:border-primary data-[state=indeterminate]:bg-[linear-gradient(135deg,var(--color-primary),var(--color-secondary))]',
        'disabled:cursor-not-allowed disabled:opacity-50',
        className,
      )}
      {...props}
    >
      <CheckboxPrimitive.Indicator className="text-white">{indeterminate ? <Minus size={14} strokeWidth={3} /> : <Check size={14} strokeWidth={3} />}</CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
});
