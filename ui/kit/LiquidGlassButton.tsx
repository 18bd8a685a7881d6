import { forwardRef, type ReactNode } from 'react';
import { Button, type ButtonProps, type ButtonVariant } from './Button';
import { cn } from './cn';

const VARIANT: Record<string, ButtonVariant> = {
  primary: 'liquid',
  secondary: 'liquid-secondary',
  success: 'success',
  ghost: 'ghost',
};

export interface LiquidGlassButtonProps extends Omit<ButtonProps, 'variant'> {
  variant?: 'primary' | 'secondary' | 'success' | 'ghost';
  loading?: boolean;
  fullWidth?: boolean;
  icon?: ReactNode;
}

export const LiquidGlassButton = forwardRef<HTMLButtonElement, LiquidGlassButtonProps>(function LiquidGlassButton(
  { variant = 'primary', loading = false, fullWidth = false, disabled, icon, className, children, ...props },
  ref,
) {
  return (
    <Button ref={ref} variant={VARIANT[variant] ?? 'liquid'} disabled={disabled || loading} className={cn(fullWidth && 'w-full', className)} {...props}>
      {icon && <span className="inline-flex items-center justify-center">{icon}</span>}
      {children}
    </Button>
  );
});
