import { Check, ChevronDown, Search, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cn } from '../cn';
import { Label } from '../Label';
import { Popover, PopoverContent, PopoverTrigger } from '../Popover';
import { Spinner } from '../Spinner';
import { canCreate, filterOptions, type ComboboxOption } from './options';

export type { ComboboxOption } from './options';

export interface ComboboxProps {
  value?: string | null;
  onChange?: (value: string) => void;
  options: ComboboxOption[];
  placeholder?: string;
  searchPlaceholder?: string;
  label?: ReactNode;
  error?: string;
  helperText?: ReactNode;
  emptyMessage?: string;
  disabled?: boolean;
  loading?: boolean;
  required?: boolean;
  allowCreate?: boolean;
  createLabel?: string;
  onCreate?: (text: string) => Promise<unknown>;
  onSearch?: (text: string) => void;
  className?: string;
}

export function Combobox({
  value,
  onChange,
  options,
  placeholder = 'Выберите...',
  searchPlaceholder = 'Поиск...',
  label,
  error,
  helperText,
  emptyMessage = 'Ничего не найдено',
  disabled = false,
  loading = false,
  required = false,
  allowCreate = false,
  createLabel = 'Создать',
  onCreate,
  onSearch,
  className,
}: ComboboxProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [creating, setCreating] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const chosen = options.find((o) => o.value === value);

  useEffect(() => {
    if (!open) return;
    const timer = window.setTimeout(() => searchRef.current?.focus(), 100);
    return () => window.clearTimeout(timer);
  }, [open]);

  const changeQuery = (text: string) => {
    setQuery(text);
    onSearch?.(text);
  };

  const choose = (next: string) => {
    onChange?.(next);
    setOpen(false);
    changeQuery('');
  };

  const create = async () => {
    const text = query.trim();
    if (!onCreate || text === '') return;
    setCreating(true);
    try {
      await onCreate(text);
      choose(text);
    } catch (error) {
      console.error('Failed to create:', error);
    } finally {
      setCreating(false);
    }
  };

  const matches = filterOptions(options, query);
  const offerCreate = canCreate(options, query, allowCreate);

  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      {label && (
        <Label tone={error ? 'error' : disabled ? 'disabled' : 'default'} required={required}>
          {label}
        </Label>
      )}
      <Popover open={open} onOpenChange={(next) => !disabled && setOpen(next)}>
        <PopoverTrigger asChild>
          <button
            type="button"
            role="combobox"
            aria-expanded={open}
            disabled={disabled}
            className={cn(
              'group flex h-11 w-full items-center gap-2 rounded-[16px] border border-white/10 bg-white/[0.03] px-4 text-left ' +
                'font-mono text-[14px] backdrop-blur-md transition-all duration-300 ease-kelvora',
              open && 'border-interactive shadow-[0_0_0_3px_rgba(91,93,255,0.25)]',
              error && 'border-invalid',
              disabled && 'cursor-not-allowed opacity-60',
            )}
          >
            {chosen?.icon && <span className="shrink-0">{chosen.icon}</span>}
            <span className={cn('flex-1 truncate', !chosen && 'text-muted-foreground')}>{chosen?.label ?? placeholder}</span>
            {loading ? <Spinner size="sm" /> : <ChevronDown size={16} className={cn('shrink-0 opacity-70 transition-transform duration-300', open && 'rotate-180')} />}
          </button>
        </PopoverTrigger>
        <PopoverContent sideOffset={4} className="w-[var(--radix-popover-trigger-width)] p-2">
          <div className="mb-2 flex items-center gap-2 rounded-[12px] border border-white/10 px-3">
            <Search size={14} className="text-muted-foreground" />
            <input
              ref={searchRef}
              value={query}
              onChange={(e) => changeQuery(e.target.value)}
              placeholder={searchPlaceholder}
              className="h-9 min-w-0 flex-1 bg-transparent font-mono text-[13px] outline-none"
            />
            {query && (
              <button type="button" aria-label="×" onClick={() => changeQuery('')} className="text-muted-foreground">
                <X size={14} />
              </button>
            )}
          </div>
          <div role="listbox" className="max-h-[280px] overflow-y-auto overscroll-contain" onWheel={(e) => e.stopPropagation()}>
            {loading ? (
              <div className="flex items-center gap-2 px-3 py-4 font-mono text-[13px] text-muted-foreground">
                <Spinner size="sm" />
                Загрузка...
              </div>
            ) : matches.length === 0 && !offerCreate ? (
              <div className="px-3 py-4 font-mono text-[13px] text-muted-foreground">{emptyMessage}</div>
            ) : (
              <>
                {matches.map((option) => (
                  <button
                    key={option.value}
                    type="button"
                    role="option"
                    aria-selected={option.value === value}
                    onClick={() => choose(option.value)}
                    className="flex w-full items-center gap-2 rounded-[10px] px-3 py-2 text-left hover:bg-primary/8"
                  >
                    {option.icon && <span className="shrink-0">{option.icon}</span>}
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-[14px]">{option.label}</span>
                      {option.description && <span className="block truncate font-mono text-[12px] text-muted-foreground">{option.description}</span>}
                    </span>
                    {option.value === value && <Check size={14} className="text-accent" />}
                  </button>
                ))}
                {offerCreate && (
                  <button
                    type="button"
                    onClick={() => void create()}
                    disabled={creating}
                    className="flex w-full items-center gap-2 rounded-[10px] px-3 py-2 text-left text-accent hover:bg-primary/8"
                  >
                    {creating && <Spinner size="sm" />}
                    {`${createLabel} "${query}"`}
                  </button>
                )}
              </>
            )}
          </div>
        </PopoverContent>
      </Popover>
      {(error ?? helperText) && <p className={cn('font-mono text-[12px]', error ? 'text-invalid' : 'text-muted-foreground')}>{error ?? helperText}</p>}
    </div>
  );
}
