import { CircleAlert, CircleCheck, CircleX, Info } from 'lucide-react';
import type { HTMLAttributes } from 'react';
import { cn } from './cn';

export type AlertVariant = 'default' | 'destructive' | 'success' | 'warning';

const LOOK: Record<AlertVariant, { box: string; icon: JSX.Element }> = {
  default: { box: 'bg-primary/10 border-primary/30', icon: <Info size={20} className="text-accent" /> },
  destructive: {
    box: 'bg-red-500/10 border-red-500/30 text-destructive',
    icon: <CircleX size={20} className="text-destructive" />,
  },
  success: { box: 'bg-emerald-500/10 border-emerald-500/30', icon: <CircleCheck size={20} className="text-good" /> },
  warning: { box: 'bg-amber-500/10 border-amber-500/30', icon: <CircleAlert size={20} className="text-warn" /> },
};

export function Alert({ variant = 'default', className, children, ...props }: HTMLAttributes<HTMLDivElement> & { variant?: AlertVariant }) {
  const look = LOOK[variant];
  return (
    <div role="alert" className={cn('relative flex gap-3 rounded-[12px] border p-4', look.box, className)} {...props}>
      <span className="shrink-0">{look.icon}</span>
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}

export function AlertTitle({ className, ...props }: HTMLAttributes<HTMLHeadingElement>) {
  return <h5 className={cn('mb-1 font-heading font-bold', className)} {...props} />;
}

export function AlertDescription({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('font-mono text-[14px] opacity-90', className)} {...props} />;
}
