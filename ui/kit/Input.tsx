import { ChevronDown, ChevronUp, Eye, EyeOff, Minus, Plus } from 'lucide-react';
import { forwardRef, useCallback, useId, useImperativeHandle, useLayoutEffect, useRef, useState, type InputHTMLAttributes, type ReactNode } from 'react';
import { cn } from './cn';
import { numberFrameWidth, setNativeValue, stepValue, type InputSize } from './numberStep';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  label?: ReactNode;
  error?: string;
  helperText?: ReactNode;
  leftIcon?: ReactNode;
  rightIcon?: ReactNode;
  onRightIconClick?: () => void;
  fullWidth?: boolean;
  variant?: 'default' | 'filled' | 'outlined';
  size?: InputSize;
  numberStyle?: 'stepper' | 'arrows';
  light?: boolean;
  showPasswordLabel?: string;
  hidePasswordLabel?: string;
  incrementLabel?: string;
  decrementLabel?: string;
}

const TEXT: Record<InputSize, string> = {
  sm: 'text-[13px] px-3.5 py-2.5',
  md: 'text-[14px] px-[18px] py-3.5',
  lg: 'text-[16px] px-6 py-[18px]',
};
const TEXT_PX: Record<InputSize, number> = { sm: 13, md: 14, lg: 16 };
const STEP_BUTTON: Record<InputSize, number> = { sm: 20, md: 24, lg: 32 };

const VARIANT = {
  default: 'bg-white/[0.03] border-white/10',
  filled: 'bg-white/[0.06] border-transparent',
  outlined: 'bg-transparent border-white/20',
} as const;

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  {
    label,
    error,
    helperText,
    leftIcon,
    rightIcon,
    onRightIconClick,
    fullWidth = false,
    variant = 'default',
    size = 'md',
    numberStyle = 'stepper',
    light = false,
    showPasswordLabel = 'Show password',
    hidePasswordLabel = 'Hide password',
    incrementLabel = 'Increase',
    decrementLabel = 'Decrease',
    type = 'text',
    id,
    disabled,
    className,
    min,
    max,
    step = 1,
    onInput,
    ...props
  },
  ref,
) {
  const generated = useId();
  const inputId = id ?? generated;
  const messageId = `${inputId}-message`;
  const inputRef = useRef<HTMLInputElement>(null);
  const measureRef = useRef<HTMLSpanElement>(null);
  useImperativeHandle(ref, () => inputRef.current as HTMLInputElement);
  const [focused, setFocused] = useState(false);
  const [shown, setShown] = useState(false);
  const [width, setWidth] = useState<number | null>(null);
  const isNumber = type === 'number';
  const isPassword = type === 'password';

  const measure = useCallback(() => {
    const input = inputRef.current;
    const span = measureRef.current;
    if (!isNumber || !input || !span) return;
    const text = input.value || input.placeholder || '0';
    span.textContent = text;
    setWidth(numberFrameWidth(size, span.getBoundingClientRect().width, text.length));
  }, [isNumber, size]);

  useLayoutEffect(measure, [measure, props.value]);

  const stepBy = (direction: 1 | -1) => {
    const input = inputRef.current;
    if (!input || disabled) return;
    setNativeValue(input, String(stepValue(input.value, direction, { step, min, max })));
    measure();
  };

  const message = error ?? helperText;
  const stepSize = STEP_BUTTON[size];
  const stepButton = (direction: 1 | -1, icon: ReactNode, text: string, extra?: string) => (
    <button
      type="button"
      tabIndex={-1}
      aria-label={text}
      disabled={disabled}
      onClick={() => stepBy(direction)}
      className={cn('flex shrink-0 items-center justify-center rounded-md text-accent hover:bg-white/10 disabled:opacity-40', extra)}
      style={numberStyle === 'stepper' ? { width: stepSize, height: stepSize } : undefined}
    >
      {icon}
    </button>
  );

  return (
    <div className={cn('flex flex-col gap-1.5', fullWidth && 'w-full', className)}>
      {label && (
        <label
          htmlFor={inputId}
          className={cn('font-mono text-[13px] uppercase', error ? 'text-invalid' : disabled ? 'text-muted-foreground' : light ? 'text-blue-600' : 'text-accent')}
        >
          {label}
        </label>
      )}
      <div
        className={cn(
          'relative flex items-center gap-2 rounded-[16px] border backdrop-blur-md transition-all duration-300 ease-kelvora',
          light ? 'border-gray-300 bg-white text-gray-900' : VARIANT[variant],
          !disabled && 'hover:-translate-y-px',
          focused && 'scale-[1.005] border-interactive shadow-[0_0_0_3px_rgba(91,93,255,0.25)]',
          error && 'border-invalid',
          disabled && 'cursor-not-allowed opacity-60',
          isNumber && numberStyle === 'stepper' && 'px-2',
        )}
        style={isNumber && width !== null ? { width } : undefined}
      >
        {leftIcon && !isNumber && <span className="pl-4 text-muted-foreground">{leftIcon}</span>}
        {isNumber && numberStyle === 'stepper' && stepButton(-1, <Minus size={14} />, decrementLabel)}
        <input
          {...props}
          ref={inputRef}
          id={inputId}
          type={isPassword && shown ? 'text' : type}
          disabled={disabled}
          min={min}
          max={max}
          step={step}
          aria-invalid={error ? true : undefined}
          aria-describedby={message ? messageId : undefined}
          onFocus={(e) => {
            setFocused(true);
            props.onFocus?.(e);
          }}
          onBlur={(e) => {
            setFocused(false);
            props.onBlur?.(e);
          }}
          onInput={(e) => {
            measure();
            onInput?.(e);
          }}
          className={cn(
            'min-w-0 flex-1 bg-transparent font-mono outline-none placeholder:text-current/50 disabled:cursor-not-allowed',
            '[appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none',
            TEXT[size],
            isNumber && numberStyle === 'stepper' && 'px-0 text-center',
            leftIcon && !isNumber && 'pl-0',
          )}
        />
        {isNumber && numberStyle === 'stepper' && stepButton(1, <Plus size={14} />, incrementLabel)}
        {isNumber && numberStyle === 'arrows' && (
          <span className="flex flex-col pr-2">
            {stepButton(1, <ChevronUp size={14} />, incrementLabel)}
            {stepButton(-1, <ChevronDown size={14} />, decrementLabel)}
          </span>
        )}
        {isPassword && (
          <button
            type="button"
            aria-label={shown ? hidePasswordLabel : showPasswordLabel}
            aria-pressed={shown}
            onClick={() => setShown((v) => !v)}
            className="pr-4 text-muted-foreground hover:text-foreground"
          >
            {shown ? <EyeOff size={18} /> : <Eye size={18} />}
          </button>
        )}
        {rightIcon &&
          !isPassword &&
          (onRightIconClick ? (
            <button type="button" onClick={onRightIconClick} className="pr-4 text-muted-foreground hover:text-foreground">
              {rightIcon}
            </button>
          ) : (
            <span className="pr-4 text-muted-foreground" aria-hidden="true">
              {rightIcon}
            </span>
          ))}
        {isNumber && <span ref={measureRef} aria-hidden="true" className="pointer-events-none invisible absolute whitespace-pre font-mono" style={{ fontSize: TEXT_PX[size] }} />}
      </div>
      {message && (
        <p id={messageId} role={error ? 'alert' : undefined} className={cn('flex items-center gap-1.5 font-mono text-[12px]', error ? 'text-invalid' : 'text-muted-foreground')}>
          {error && (
            <span aria-hidden="true" className="inline-flex h-3.5 w-3.5 items-center justify-center rounded-full border border-current text-[9px]">
              !
            </span>
          )}
          {message}
        </p>
      )}
    </div>
  );
});
