import { forwardRef, type LabelHTMLAttributes } from 'react';
import { cn } from './cn';

export type LabelTone = 'default' | 'muted' | 'error' | 'disabled';

const TONE: Record<LabelTone, string> = {
  default: 'text-accent',
  muted: 'text-muted-foreground',
  error: 'text-invalid',
  disabled: 'text-muted-foreground opacity-60',
};

export interface LabelProps extends LabelHTMLAttributes<HTMLLabelElement> {
  tone?: LabelTone;
  required?: boolean;
}

export const Label = forwardRef<HTMLLabelElement, LabelProps>(function Label({ tone = 'default', required = false, className, children, ...props }, ref) {
  return (
    <label ref={ref} className={cn('font-mono text-[13px] font-semibold uppercase tracking-[0.5px]', TONE[tone], className)} {...props}>
      {children}
      {required && <span className="ml-0.5 text-invalid">*</span>}
    </label>
  );
});
