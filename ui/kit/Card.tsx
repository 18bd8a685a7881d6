import { forwardRef, type HTMLAttributes } from 'react';
import { cn, variants } from './cn';

// The tint gradients are optional theme tokens; without them a tinted card shows border and shadow only.
const TINT = 'border shadow-[0_8px_24px_rgba(0,0,0,0.25)]';

export const cardVariants = variants({
  base: 'relative rounded-[16px] text-foreground',
  variants: {
    variant: {
      'gradient-border':
        'border border-transparent ' +
        '[background:linear-gradient(var(--color-card),var(--color-card))_padding-box,linear-gradient(135deg,rgba(91,93,255,0.55),rgba(142,223,248,0.35),rgba(25,28,243,0.45))_border-box]',
      glass: 'glass',
      solid: 'bg-card border border-border',
      outline: 'border border-white/10 bg-transparent',
      dark: 'bg-black/40 border border-white/6',
      'tint-purple': `${TINT} bg-[image:var(--background-image-gradient-tint-purple)] border-accent-purple/22`,
      'tint-amber': `${TINT} bg-[image:var(--background-image-gradient-tint-amber)] border-accent-amber/22`,
      'tint-blue': `${TINT} bg-[image:var(--background-image-gradient-tint-blue)] border-accent-blue/22`,
      'tint-emerald': `${TINT} bg-[image:var(--background-image-gradient-tint-emerald)] border-accent-emerald/22`,
      'tint-rose': `${TINT} bg-[image:var(--background-image-gradient-tint-rose)] border-accent-rose/22`,
    },
    padding: { none: 'p-0', sm: 'p-4', md: 'p-6', lg: 'p-8' },
  },
  defaults: { variant: 'gradient-border', padding: 'md' },
});

const GAP = { none: 'gap-0', sm: 'gap-3', md: 'gap-5', lg: 'gap-6' } as const;

export type CardVariant = NonNullable<Parameters<typeof cardVariants>[0]>['variant'];

export interface CardProps extends HTMLAttributes<HTMLDivElement> {
  variant?: CardVariant;
  padding?: 'none' | 'sm' | 'md' | 'lg';
  gap?: keyof typeof GAP;
}

export const Card = forwardRef<HTMLDivElement, CardProps>(function Card({ variant, padding, gap = 'md', className, children, ...props }, ref) {
  return (
    <div ref={ref} className={cardVariants({ variant, padding, className })} {...props}>
      <div className={cn('flex flex-col', GAP[gap])}>{children}</div>
    </div>
  );
});

export function CardHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col gap-1.5', className)} {...props} />;
}

export function CardTitle({ className, ...props }: HTMLAttributes<HTMLHeadingElement>) {
  return <h3 className={cn('font-heading text-[24px] font-semibold', className)} {...props} />;
}

export function CardDescription({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn('font-mono text-[14px] text-muted-foreground', className)} {...props} />;
}
