import type { HTMLAttributes } from 'react';
import { variants } from './cn';

export const badgeVariants = variants({
  base: 'inline-flex items-center rounded-full border border-transparent px-2.5 py-0.5 text-[12px] font-semibold',
  variants: {
    variant: {
      default: 'bg-primary text-primary-foreground',
      secondary: 'bg-secondary text-secondary-foreground',
      destructive: 'bg-destructive text-destructive-foreground',
      outline: 'text-foreground border-border',
    },
  },
  defaults: { variant: 'default' },
});

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: 'default' | 'secondary' | 'destructive' | 'outline';
}

export function Badge({ variant, className, ...props }: BadgeProps) {
  return <span className={badgeVariants({ variant, className })} {...props} />;
}
