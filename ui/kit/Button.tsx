import { Slot } from '@radix-ui/react-slot';
import { motion, type HTMLMotionProps } from 'framer-motion';
import { forwardRef, type ButtonHTMLAttributes, type CSSProperties } from 'react';
import { variants } from './cn';
import { MOTION } from './motion';

const liftHover = 'hover:-translate-y-px';

export const buttonVariants = variants({
  base: 'inline-flex items-center justify-center whitespace-nowrap rounded-[16px] text-[15px] font-semibold cursor-pointer transition-all duration-300 ease-kelvora focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-40 disabled:shadow-none disabled:saturate-0',
  variants: {
    variant: {
      liquid:
        'bg-[linear-gradient(135deg,#5B5DFF,#4547D0)] text-white border border-[#5B5DFF]/60 shadow-[0_0_20px_rgba(91,93,255,0.35)] hover:-translate-y-0.5 hover:scale-[1.02]',
      default:
        'bg-[linear-gradient(135deg,rgba(91,93,255,0.35),rgba(91,93,255,0.2))] text-white border border-[#5B5DFF]/50 shadow-[0_0_14px_rgba(91,93,255,0.2)] hover:-translate-y-0.5',
      destructive: `bg-red-500/12 text-[#f87171] border border-red-500/25 ${liftHover}`,
      outline: `bg-[#5B5DFF]/4 border border-[#5B5DFF]/20 text-muted-foreground backdrop-blur-md ${liftHover}`,
      secondary: `bg-[#5B5DFF]/6 text-muted-foreground ${liftHover}`,
      ghost: 'bg-transparent border border-transparent hover:bg-[#5B5DFF]/8 hover:border-[#5B5DFF]/20',
      link: 'bg-transparent text-[#585DFF] hover:underline',
      'liquid-secondary': `bg-[linear-gradient(135deg,rgba(91,93,255,0.1),rgba(91,93,255,0.04))] text-muted-foreground border border-[#5B5DFF]/15 ${liftHover}`,
      success: `bg-green-500/12 text-[#4ade80] border border-green-500/25 ${liftHover}`,
      'tint-purple': `bg-[#A8B0FF]/12 border border-[#A8B0FF]/28 text-[#A8B0FF] hover:bg-[#A8B0FF]/20 hover:border-[#A8B0FF]/45 hover:text-[#C5CBFF] ${liftHover}`,
      'tint-amber': `bg-[#FDBA4F]/12 border border-[#FDBA4F]/28 text-[#FDBA4F] hover:bg-[#FDBA4F]/20 hover:border-[#FDBA4F]/45 hover:text-[#FED08A] ${liftHover}`,
      'tint-blue': `bg-[#A8E5FA]/12 border border-[#A8E5FA]/28 text-[#A8E5FA] hover:bg-[#A8E5FA]/20 hover:border-[#A8E5FA]/45 hover:text-[#C9EFFC] ${liftHover}`,
      'tint-emerald': `bg-[#5EEAB2]/12 border border-[#5EEAB2]/28 text-[#5EEAB2] hover:bg-[#5EEAB2]/20 hover:border-[#5EEAB2]/45 hover:text-[#93F1CB] ${liftHover}`,
      'tint-rose': `bg-[#FF8A95]/12 border border-[#FF8A95]/28 text-[#FF8A95] hover:bg-[#FF8A95]/20 hover:border-[#FF8A95]/45 hover:text-[#FFB3BA] ${liftHover}`,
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
  default: { background: 'linear-gradient(135deg, #5B5DFF, #191CF3)', color: '#fff' },
  outline: { background: '#fff', border: '1px solid #d1d5db', color: '#374151' },
  secondary: { background: '#f3f4f6' },
  ghost: { background: 'transparent' },
  link: { color: '#5B5DFF' },
  liquid: { background: 'linear-gradient(135deg, #5B5DFF, #8B5CF6)', color: '#fff' },
  'liquid-secondary': { background: '#f9fafb' },
  success: { background: 'linear-gradient(135deg, #22C55E, #16A34A)', color: '#fff' },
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
    <motion.button
      ref={ref}
      className={classes}
      style={merged}
      whileTap={{ scale: 0.97 }}
      transition={MOTION.buttonTap}
      {...(props as HTMLMotionProps<'button'>)}
    >
      <span className="flex items-center justify-center gap-2">{children}</span>
    </motion.button>
  );
});
Button.displayName = 'Button';
