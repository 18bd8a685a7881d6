import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { cn } from './cn';

export type ToggleVariant = 'default' | 'subtle' | 'accent' | 'success' | 'warning';
export type ToggleSize = 'default' | 'sm' | 'xs' | 'lg' | 'square' | 'square-sm';

const ACTIVE: Record<ToggleVariant, string> = {
  default: 'bg-primary/15 text-white/95 border-primary/40',
  subtle: 'bg-primary/15 text-white/95 border-primary/30',
  accent: 'bg-toggle-accent/15 text-toggle-accent border-toggle-accent/40',
  success: 'bg-success/15 text-success border-success/40',
  warning: 'bg-toggle-warning/15 text-toggle-warning border-toggle-warning/40',
};

const SIZE: Record<ToggleSize, string> = {
  default: 'h-9 px-4 text-[13px]',
  sm: 'h-8 px-3 text-[13px]',
  xs: 'h-7 px-2.5 text-[11px]',
  lg: 'h-10 px-4 text-[14px]',
  square: 'h-12 w-12 rounded-[12px]',
  'square-sm': 'h-10 w-10',
};

export interface ToggleButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ToggleVariant;
  size?: ToggleSize;
  active?: boolean;
  mono?: boolean;
}

export const ToggleButton = forwardRef<HTMLButtonElement, ToggleButtonProps>(function ToggleButton(
  { variant = 'default', size = 'default', active = false, mono = false, className, type = 'button', ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      data-active={active ? 'true' : 'false'}
      className={cn(
        'inline-flex items-center justify-center gap-1.5 rounded-[8px] border font-semibold transition-all duration-150 disabled:opacity-40',
        SIZE[size],
        active ? ACTIVE[variant] : cn('text-white/50 border-white/8', variant === 'subtle' ? 'bg-transparent' : 'bg-white/3'),
        mono && 'font-mono',
        className,
      )}
      {...props}
    />
  );
});
