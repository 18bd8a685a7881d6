import { forwardRef, useId, useState, type ReactNode, type TextareaHTMLAttributes } from 'react';
import { cn } from './cn';

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  label?: ReactNode;
  error?: string;
  helperText?: ReactNode;
  fullWidth?: boolean;
  variant?: 'default' | 'filled' | 'outlined';
  size?: 'sm' | 'md' | 'lg';
  resize?: 'none' | 'vertical' | 'horizontal' | 'both';
}

const SIZE = { sm: 'text-[13px] min-h-[80px]', md: 'text-[14px] min-h-[120px]', lg: 'text-[16px] min-h-[160px]' } as const;
const RESIZE = { none: 'resize-none', vertical: 'resize-y', horizontal: 'resize-x', both: 'resize' } as const;
const VARIANT = {
  default: 'bg-white/[0.03] border-white/10',
  filled: 'bg-white/[0.06] border-transparent',
  outlined: 'bg-transparent border-white/20',
} as const;

/** The counter turns red above 90 % of the maximum. */
export function counterOverLimit(length: number, maxLength: number): boolean {
  return length > maxLength * 0.9;
}

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaProps>(function Textarea(
  {
    label,
    error,
    helperText,
    fullWidth = false,
    variant = 'default',
    size = 'md',
    resize = 'vertical',
    maxLength,
    id,
    className,
    onChange,
    value,
    defaultValue,
    required,
    ...props
  },
  ref,
) {
  const generated = useId();
  const areaId = id ?? generated;
  const [typed, setTyped] = useState(String(defaultValue ?? '').length);
  const length = value !== undefined ? String(value).length : typed;
  const describedBy = error ? `${areaId}-error` : helperText ? `${areaId}-helper` : undefined;
  return (
    <div className={cn('flex flex-col gap-1.5', fullWidth && 'w-full', className)}>
      {label && (
        <label htmlFor={areaId} className={cn('font-mono text-[13px] uppercase', error ? 'text-invalid' : 'text-accent')}>
          {label}
          {required && <span className="ml-0.5 text-invalid">*</span>}
        </label>
      )}
      <div className={cn('relative rounded-[16px] border backdrop-blur-md', VARIANT[variant], error && 'border-invalid')}>
        <textarea
          ref={ref}
          id={areaId}
          value={value}
          defaultValue={defaultValue}
          maxLength={maxLength}
          required={required}
          aria-invalid={error ? 'true' : 'false'}
          aria-describedby={describedBy}
          onChange={(e) => {
            setTyped(e.target.value.length);
            onChange?.(e);
          }}
          className={cn('block w-full bg-transparent px-[18px] py-3.5 font-mono outline-none', SIZE[size], RESIZE[resize])}
          {...props}
        />
        {maxLength !== undefined && (
          <span
            data-testid="textarea-counter"
            className={cn('pointer-events-none absolute bottom-2 right-3 font-mono text-[11px]', counterOverLimit(length, maxLength) ? 'text-invalid' : 'text-muted-foreground')}
          >
            {length}/{maxLength}
          </span>
        )}
      </div>
      {error && (
        <p id={`${areaId}-error`} className="font-mono text-[12px] text-invalid">
          {error}
        </p>
      )}
      {!error && helperText && (
        <p id={`${areaId}-helper`} className="font-mono text-[12px] text-muted-foreground">
          {helperText}
        </p>
      )}
    </div>
  );
});
