import { AnimatePresence, motion } from 'framer-motion';
import { Calendar, ChevronLeft, ChevronRight, X } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { cn } from '../cn';
import { Label } from '../Label';
import { Popover, PopoverContent, PopoverTrigger } from '../Popover';
import { gridHeight, isDayDisabled, isHoliday, monthCells, monthTitle, relativeDayLabel, sameDay, weekdayLabels } from './calendar';

export interface CalendarInputProps {
  value?: Date | null;
  onChange?: (date: Date | null) => void;
  label?: ReactNode;
  helperText?: ReactNode;
  error?: string;
  placeholder?: string;
  minDate?: Date | null;
  maxDate?: Date | null;
  disabledDates?: (day: Date) => boolean;
  allowClear?: boolean;
  fullWidth?: boolean;
  disabled?: boolean;
  formatDate?: (date: Date) => string;
  locale?: string;
  clearLabel?: string;
  className?: string;
}

function displayText(value: Date, locale: string, formatDate?: (date: Date) => string): string {
  if (formatDate) return formatDate(value);
  try {
    return value.toLocaleDateString(locale, { day: '2-digit', month: '2-digit', year: 'numeric' });
  } catch {
    return value.toLocaleDateString();
  }
}

export function CalendarInput({
  value = null,
  onChange,
  label,
  helperText,
  error,
  placeholder = 'ДД.ММ.ГГГГ',
  minDate,
  maxDate,
  disabledDates,
  allowClear = true,
  fullWidth = true,
  disabled = false,
  formatDate,
  locale = 'ru-RU',
  clearLabel = 'Очистить дату',
  className,
}: CalendarInputProps) {
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState(() => {
    const base = value ?? new Date();
    return { year: base.getFullYear(), month: base.getMonth() };
  });
  const [direction, setDirection] = useState(0);
  const [hovered, setHovered] = useState<Date | null>(null);

  useEffect(() => {
    if (value) setShown({ year: value.getFullYear(), month: value.getMonth() });
  }, [value]);

  const moveMonth = (delta: number) => {
    setDirection(delta);
    setShown(({ year, month }) => {
      const next = new Date(year, month + delta, 1);
      return { year: next.getFullYear(), month: next.getMonth() };
    });
  };

  const today = new Date();
  const cells = monthCells(shown.year, shown.month);
  const canClear = allowClear && value !== null && !disabled;

  return (
    <div className={cn('flex flex-col gap-1.5', fullWidth && 'w-full', className)}>
      {label && <Label tone={error ? 'error' : disabled ? 'disabled' : 'default'}>{label}</Label>}
      <Popover open={open} onOpenChange={(next) => !disabled && setOpen(next)}>
        <PopoverTrigger asChild>
          <button
            type="button"
            disabled={disabled}
            className={cn(
              'flex h-11 items-center gap-3 rounded-[16px] border border-white/10 bg-white/[0.03] px-4 text-left font-mono text-[14px] backdrop-blur-md transition-all duration-300 ease-kelvora',
              open && 'border-interactive shadow-[0_0_0_3px_rgba(91,93,255,0.25)]',
              error && 'border-invalid',
              disabled && 'cursor-not-allowed opacity-60',
            )}
          >
            <Calendar size={16} className="shrink-0 text-accent" />
            <span className={cn('flex-1 truncate', !value && 'text-muted-foreground')}>{value ? displayText(value, locale, formatDate) : placeholder}</span>
            {canClear ? (
              <span
                role="button"
                aria-label={clearLabel}
                tabIndex={-1}
                onPointerDown={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                }}
                onClick={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  onChange?.(null);
                }}
                className="text-muted-foreground hover:text-foreground"
              >
                <X size={14} />
              </span>
            ) : (
              <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-accent" />
            )}
          </button>
        </PopoverTrigger>
        <PopoverContent align="start" sideOffset={8} className="w-[320px]">
          <div className="mb-3 flex items-center justify-between">
            <button type="button" aria-label="‹" onClick={() => moveMonth(-1)} className="rounded-md p-1 hover:bg-white/10">
              <ChevronLeft size={16} />
            </button>
            <span className="font-heading text-[14px]">{monthTitle(shown.year, shown.month, locale)}</span>
            <button type="button" aria-label="›" onClick={() => moveMonth(1)} className="rounded-md p-1 hover:bg-white/10">
              <ChevronRight size={16} />
            </button>
          </div>
          <div className="mb-1 grid grid-cols-7 gap-1 text-center font-mono text-[11px] text-muted-foreground">
            {weekdayLabels(locale).map((name) => (
              <span key={name}>{name}</span>
            ))}
          </div>
          <motion.div className="relative overflow-hidden" animate={{ height: gridHeight(cells.length) }}>
            <AnimatePresence initial={false} custom={direction} mode="popLayout">
              <motion.div
                key={`${shown.year}-${shown.month}`}
                className="grid grid-cols-7 gap-1"
                custom={direction}
                initial={{ x: direction * 60, opacity: 0 }}
                animate={{ x: 0, opacity: 1 }}
                exit={{ x: -direction * 60, opacity: 0 }}
                transition={{ type: 'spring', stiffness: 300, damping: 30 }}
              >
                {cells.map((day) => {
                  const inMonth = day.getMonth() === shown.month;
                  const weekend = day.getDay() === 0 || day.getDay() === 6;
                  const holiday = inMonth && isHoliday(day);
                  const selected = value !== null && sameDay(day, value);
                  const isToday = sameDay(day, today);
                  const off = isDayDisabled(day, { minDate, maxDate, disabledDates });
                  const hint = hovered && sameDay(hovered, day) ? relativeDayLabel(day, today, locale) : null;
                  return (
                    <button
                      key={day.toISOString()}
                      type="button"
                      disabled={off}
                      data-day={`${day.getFullYear()}-${day.getMonth() + 1}-${day.getDate()}`}
                      onMouseEnter={() => setHovered(day)}
                      onMouseLeave={() => setHovered(null)}
                      onClick={() => {
                        onChange?.(new Date(day.getFullYear(), day.getMonth(), day.getDate()));
                        setOpen(false);
                      }}
                      className={cn(
                        'relative h-10 rounded-[10px] font-mono text-[13px] transition-colors hover:bg-white/8',
                        !inMonth && 'text-muted-foreground',
                        weekend && (inMonth ? 'text-weekend' : 'text-weekend/30'),
                        holiday && 'font-semibold text-holiday',
                        isToday && !selected && 'border-2 border-primary bg-primary/20',
                        selected && 'bg-[linear-gradient(135deg,var(--color-primary),var(--color-day-selected-end))] text-black shadow-[0_0_12px_rgba(91,93,255,0.5)]',
                        off && 'pointer-events-none opacity-30',
                      )}
                    >
                      {day.getDate()}
                      {hint && (
                        <span className="pointer-events-none absolute -top-7 left-1/2 z-10 -translate-x-1/2 whitespace-nowrap rounded-md bg-black/80 px-2 py-0.5 text-[11px] text-white">
                          {hint}
                        </span>
                      )}
                    </button>
                  );
                })}
              </motion.div>
            </AnimatePresence>
          </motion.div>
          {allowClear && (
            <button type="button" onClick={() => onChange?.(null)} className="mt-3 font-mono text-[12px] text-muted-foreground hover:text-foreground">
              {clearLabel}
            </button>
          )}
        </PopoverContent>
      </Popover>
      {(error ?? helperText) && <p className={cn('font-mono text-[12px]', error ? 'text-invalid' : 'text-muted-foreground')}>{error ?? helperText}</p>}
    </div>
  );
}
