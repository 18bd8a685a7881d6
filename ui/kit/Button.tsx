import { Slot } from '@radix-ui/react-slot';
import { motion, type HTMLMotionProps } from 'framer-motion';
import { forwardRef, type ButtonHTMLAttributes, type CSSProperties } from 'react';
import { variants } from './cn';
import { MOTION } from './motion';

const liftHover = 'hover:-translate-y-px';

export const buttonVariants = variants({
  base:
    'inline-flex items-center justify-center whitespace-nowrap rounded-[16px] text-[15px] font-semibold cursor-pointer ' +
    'transition-all duration-300 ease-kelvora focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ' +
    'disabled:pointer-events-none disabled:opacity-40 disabled:shadow-none disabled:saturate-0',
  variants: {
    variant: {
      liquid:
        'bg-[linear-gradient(135deg,var(--color-primary),var(--color-liquid-end))] text-white border border-primary/60 ' +
        'shadow-[0_0_20px_rgba(91,93,255,0.35)] hover:-translate-y-0.5 hover:scale-[1.02]',
      default:
        'bg-[linear-gradient(135deg,rgba(91,93,255,0.35),rgba(91,93,255,0.2))] text-white border border-primary/50 shadow-[0_0_14px_rgba(91,93,255,0.2)] hover:-translate-y-0.5',
      destructive: `bg-red-500/12 text-error border border-red-500/25 ${liftHover}`,
      outline: `bg-primary/4 border border-primary/20 text-muted-foreground backdrop-blur-md ${liftHover}`,
      secondary: `bg-primary/6 text-muted-foreground ${liftHover}`,
      ghost: 'bg-transparent border border-transparent hover:bg-primary/8 hover:border-primary/20',
      link: 'bg-transparent text-interactive hover:underline',
      'liquid-secondary': `bg-[linear-gradient(135deg,rgba(91,93,255,0.1),rgba(91,93,255,0.04))] text-muted-foreground border border-primary/15 ${liftHover}`,
      success: `bg-green-500/12 text-success border border-green-500/25 ${liftHover}`,
      'tint-purple': `bg-accent-purple/12 border border-accent-purple/28 text-accent-purple hover:bg-accent-purple/20 hover:border-accent-purple/45 hover:text-accent-purple-bright ${liftHover}`,
      'tint-amber': `bg-accent-amber/12 border border-accent-amber/28 text-accent-amber hover:bg-accent-amber/20 hover:border-accent-amber/45 hover:text-accent-amber-bright ${liftHover}`,
      'tint-blue': `bg-accent-blue/12 border border-accent-blue/28 text-accent-blue hover:bg-accent-blue/20 hover:border-accent-blue/45 hover:text-accent-blue-bright ${liftHover}`,
      'tint-emerald':
        `bg-accent-emerald/12 border border-accent-emerald/28 text-accent-emerald hover:bg-accent-emerald/20 ` +
        `hover:border-accent-emerald/45 hover:text-accent-emerald-bright ${liftHover}`,
      'tint-rose': `bg-accent-rose/12 border border-accent-rose/28 text-accent-rose hover:bg-accent-rose/20 hover:border-accent-rose/45 hover:text-accent-rose-bright ${liftHover}`,
    },
    size: {
      default: 'h-11 px-6 text-[15px]',
      xs: 'h-8 px-3 rounded-[8px] text-[12px] font-medium gap-1',
      sm: 'h-10 px-4 rounded-[12px] text-[13px]',
      compact: 'h-9 px-4 rounded-[8px] text-[13px] font-semibold gap-1.5',
      lg: 'h-[52px] px-8 text-[18px]',
      icon: 'h-11 w-11',
      'icon-sm': 'h-9 w-9',
      'icon-xs': 'h-7 w-7',
    },
  },
  defaults: { variant: 'liquid', size: 'default' },
});

export type ButtonVariant = NonNullable<Parameters<typeof buttonVariants>[0]>['variant'];
export type ButtonSize = NonNullable<Parameters<typeof buttonVariants>[0]>['size'];

const LIGHT_STYLES: Partial<Record<NonNullable<ButtonVariant>, CSSProperties>> = {
  default: { background: 'linear-gradient(135deg, var(--color-primary), var(--color-secondary))', color: 'var(--color-white)' },
  outline: { background: 'var(--color-white)', border: '1px solid var(--color-light-border)', color: 'var(--color-light-text)' },
  secondary: { background: 'var(--color-light-muted)' },
  ghost: { background: 'transparent' },
  link: { color: 'var(--color-primary)' },
  liquid: { background: 'linear-gradient(135deg, var(--color-primary), var(--color-liquid-light-end))', color: 'var(--color-white)' },
  'liquid-secondary': { background: 'var(--color-light-surface)' },
  success: { background: 'linear-gradient(135deg, var(--color-success-light-start), var(--color-success-light-end))', color: 'var(--color-white)' },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  light?: boolean;
  asChild?: boolean;
  animated?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant, size, light = false, asChild = false, animated = true, className, style, children, ...props },
  ref,
) {
  const classes = buttonVariants({ variant, size, className });
  const lightStyle = light ? LIGHT_STYLES[variant ?? 'liquid'] : undefined;
  const merged = lightStyle ? { ...lightStyle, ...style } : style;
  if (asChild) {
    return (
      <Slot ref={ref} className={classes} style={merged} {...props}>
        {children}
      </Slot>
    );
  }
  if (!animated) {
    return (
      <button ref={ref} className={classes} style={merged} {...props}>
        {children}
      </button>
    );
  }
  return (
    <motion.button ref={ref} className={classes} style={merged} whileTap={{ scale: 0.97 }} transition={MOTION.buttonTap} {...(props as HTMLMotionProps<'button'>)}>
      <span className="flex items-center justify-center gap-2">{children}</span>
    </motion.button>
  );
});
Button.displayName = 'Button';
