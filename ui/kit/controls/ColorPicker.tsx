import { motion } from 'framer-motion';
import { Check, Copy, Pipette } from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { PICKER } from '../../styles/palette';
import { cn } from '../cn';
import { Label } from '../Label';
import { Popover, PopoverContent, PopoverTrigger } from '../Popover';
import { copyText, fieldText, hexToHsv, hexToRgb, hsvToHex, NEXT_FORMAT, parseHex, type ColourFormat, type Hsv } from './colour';

const SQUARE = { width: 200, height: 160 };
const TRIGGER_HEIGHT = { sm: 'h-9', md: 'h-11', lg: 'h-14' } as const;

interface EyeDropperLike {
  open: () => Promise<{ sRGBHex: string }>;
}

declare global {
  interface Window {
    EyeDropper?: new () => EyeDropperLike;
  }
}

export interface ColorPickerProps {
  value?: string;
  defaultValue?: string;
  onChange?: (hex: string) => void;
  onChangeComplete?: (hex: string) => void;
  presetColors?: string[];
  disabled?: boolean;
  label?: ReactNode;
  error?: string;
  format?: ColourFormat;
  size?: keyof typeof TRIGGER_HEIGHT;
  className?: string;
}

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));

export function ColorPicker({
  value,
  defaultValue = PICKER.initial,
  onChange,
  onChangeComplete,
  presetColors = PICKER.presets,
  disabled = false,
  label,
  error,
  format: initialFormat = 'hex',
  size = 'md',
  className,
}: ColorPickerProps) {
  const [hsv, setHsv] = useState<Hsv>(() => hexToHsv(parseHex(value ?? defaultValue) ?? PICKER.initial));
  const hex = hsvToHex(hsv);
  const [format, setFormat] = useState<ColourFormat>(initialFormat);
  const [field, setField] = useState(fieldText(hex, initialFormat));
  const [fieldFocused, setFieldFocused] = useState(false);
  const [copied, setCopied] = useState(false);
  const [draggingSquare, setDraggingSquare] = useState(false);
  const canvasRef = useRef<HTMLCanvasElement>(null);

  // The copied mark goes after a moment, and never outlives the picker.
  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 1500);
    return () => window.clearTimeout(timer);
  }, [copied]);

  // Follows the property only; local moves keep their own hue.
  useEffect(() => {
    const next = value !== undefined ? parseHex(value) : null;
    if (next) setHsv((current) => (next !== hsvToHex(current) ? hexToHsv(next) : current));
  }, [value]);

  useEffect(() => {
    if (!fieldFocused) setField(fieldText(hex, format));
  }, [hex, format, fieldFocused]);

  useEffect(() => {
    const ctx = canvasRef.current?.getContext?.('2d');
    if (!ctx) return;
    const horizontal = ctx.createLinearGradient(0, 0, SQUARE.width, 0);
    horizontal.addColorStop(0, PICKER.white);
    horizontal.addColorStop(1, hsvToHex({ h: hsv.h, s: 1, v: 1 }));
    ctx.fillStyle = horizontal;
    ctx.fillRect(0, 0, SQUARE.width, SQUARE.height);
    const vertical = ctx.createLinearGradient(0, 0, 0, SQUARE.height);
    vertical.addColorStop(0, 'rgba(0,0,0,0)');
    vertical.addColorStop(1, PICKER.black);
    ctx.fillStyle = vertical;
    ctx.fillRect(0, 0, SQUARE.width, SQUARE.height);
  }, [hsv.h]);

  const apply = (next: Hsv, complete: boolean) => {
    setHsv(next);
    const nextHex = hsvToHex(next);
    onChange?.(nextHex);
    if (complete) onChangeComplete?.(nextHex);
  };

  const applyHex = (text: string, complete: boolean) => {
    const parsed = parseHex(text);
    if (!parsed) return false;
    apply(hexToHsv(parsed), complete);
    return true;
  };

  const track = (event: ReactPointerEvent<HTMLElement>, read: (x: number, y: number) => Hsv, onEnd?: () => void) => {
    if (disabled) return;
    const target = event.currentTarget;
    const rect = target.getBoundingClientRect();
    const at = (e: { clientX: number; clientY: number }) => read(clamp01((e.clientX - rect.left) / rect.width), clamp01((e.clientY - rect.top) / rect.height));
    let last = at(event);
    apply(last, false);
    const move = (e: PointerEvent) => {
      last = at(e);
      apply(last, false);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      onChangeComplete?.(hsvToHex(last));
      onEnd?.();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyText(hex, format));
      setCopied(true);
    } catch (e) {
      console.warn('[color-picker] copy failed:', e);
    }
  };

  const pick = async () => {
    if (!window.EyeDropper) return;
    try {
      const { sRGBHex } = await new window.EyeDropper().open();
      applyHex(sRGBHex, true);
    } catch {
      // The user closed the pipette.
    }
  };

  const [r, g, b] = hexToRgb(hex);
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      {label && <Label tone={error ? 'error' : disabled ? 'disabled' : 'default'}>{label}</Label>}
      <Popover>
        <PopoverTrigger asChild>
          <button
            type="button"
            disabled={disabled}
            className={cn(
              'flex items-center gap-3 rounded-[16px] border border-white/10 bg-white/[0.03] px-3 font-mono text-[14px] disabled:cursor-not-allowed disabled:opacity-60',
              TRIGGER_HEIGHT[size],
              error && 'border-invalid',
            )}
          >
            <span className="h-6 w-6 rounded-md border border-white/20" style={{ background: hex }} />
            <span>{format === 'hex' ? hex : copyText(hex, format)}</span>
          </button>
        </PopoverTrigger>
        <PopoverContent sideOffset={8} className="flex w-[18rem] flex-col gap-3">
          <div className="flex items-center justify-between">
            <span className="font-heading text-[14px]">Выбор цвета</span>
            <button type="button" title="Пипетка" onClick={() => void pick()} className="rounded-md p-1 hover:bg-white/10">
              <Pipette size={16} />
            </button>
          </div>
          <div
            className="relative h-[160px] w-full cursor-crosshair overflow-hidden rounded-[12px]"
            onPointerDown={(e) => {
              setDraggingSquare(true);
              track(
                e,
                (x, y) => ({ h: hsv.h, s: x, v: 1 - y }),
                () => setDraggingSquare(false),
              );
            }}
          >
            <canvas ref={canvasRef} width={SQUARE.width} height={SQUARE.height} className="h-full w-full" />
            <motion.span
              className="pointer-events-none absolute h-4 w-4 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow"
              style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, background: hex }}
              animate={{ scale: draggingSquare ? 1.2 : 1 }}
            />
          </div>
          <div>
            <span className="font-mono text-[11px] uppercase text-muted-foreground">Оттенок</span>
            <div className="relative mt-1 h-3 cursor-pointer rounded-full bg-hue-spectrum" onPointerDown={(e) => track(e, (x) => ({ h: x * 360, s: hsv.s, v: hsv.v }))}>
              <span
                className="pointer-events-none absolute top-1/2 h-4 w-4 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow"
                style={{ left: `${(hsv.h / 360) * 100}%` }}
              />
            </div>
          </div>
          <div className="flex items-center gap-2">
            <button type="button" onClick={() => setFormat(NEXT_FORMAT[format])} className="rounded-md border border-white/10 px-2 py-1 font-mono text-[11px] uppercase">
              {format}
            </button>
            <input
              aria-label={format}
              value={field}
              readOnly={format !== 'hex'}
              onFocus={() => setFieldFocused(true)}
              onChange={(e) => {
                setField(e.target.value);
                applyHex(e.target.value, false);
              }}
              onBlur={() => {
                setFieldFocused(false);
                if (format === 'hex' && applyHex(field, true)) return;
                setField(fieldText(hex, format));
              }}
              onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
              className="h-8 min-w-0 flex-1 rounded-md border border-white/10 bg-transparent px-2 font-mono text-[13px] outline-none"
            />
            <button type="button" aria-label="copy" onClick={() => void copy()} className="rounded-md p-1 hover:bg-white/10">
              {copied ? <Check size={14} className="text-success" /> : <Copy size={14} />}
            </button>
          </div>
          {presetColors.length > 0 && (
            <div>
              <span className="font-mono text-[11px] uppercase text-muted-foreground">Быстрый выбор</span>
              <div className="mt-1 grid grid-cols-6 gap-2">
                {presetColors.map((preset) => (
                  <button
                    key={preset}
                    type="button"
                    aria-label={preset}
                    onClick={() => applyHex(preset, true)}
                    className={cn('h-7 rounded-md border border-white/10', preset.toUpperCase() === hex && 'outline outline-2 outline-offset-1 outline-accent')}
                    style={{ background: preset }}
                  />
                ))}
              </div>
            </div>
          )}
          <div className="flex items-center gap-3 rounded-[12px] border border-white/10 p-2">
            <span className="h-10 w-10 rounded-md" style={{ background: hex }} />
            <span className="font-mono text-[12px]">
              <span className="block">{hex}</span>
              <span className="block text-muted-foreground">{`rgb(${r}, ${g}, ${b})`}</span>
            </span>
          </div>
        </PopoverContent>
      </Popover>
      {error && <p className="font-mono text-[12px] text-invalid">{error}</p>}
    </div>
  );
}
