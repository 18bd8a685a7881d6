// The printer page's toast stack: at most five, each gone after its duration.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../kit';

export type ToastType = 'success' | 'error' | 'warning' | 'info';
export interface Toast {
  id: string;
  type: ToastType;
  message: string;
  duration: number;
}
type Show = (message: string, duration?: number) => void;
export interface ToastApi {
  success: Show;
  error: Show;
  warning: Show;
  info: Show;
  dismiss: (id: string) => void;
}

const MAX_TOASTS = 5;
const DEFAULT_DURATION = 4000;
const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast must be used within <ToastProvider>');
  return value;
}

const TONES: Record<ToastType, string> = {
  success: 'border-green-500/30 text-green-300',
  error: 'border-red-500/40 text-red-300',
  warning: 'border-amber-500/40 text-amber-200',
  info: 'border-sky-500/30 text-sky-200',
};

export function ToastProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const counter = useRef(0);

  const dismiss = useCallback((id: string) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((current) => current.filter((toast) => toast.id !== id));
  }, []);

  const add = useCallback(
    (type: ToastType) => (message: string, duration = DEFAULT_DURATION) => {
      counter.current += 1;
      const toast = { id: `toast-${counter.current}`, type, message, duration };
      timers.current.set(toast.id, setTimeout(() => dismiss(toast.id), duration));
      setToasts((current) => {
        const next = [...current, toast];
        while (next.length > MAX_TOASTS) {
          const oldest = next.shift()!;
          clearTimeout(timers.current.get(oldest.id));
          timers.current.delete(oldest.id);
        }
        return next;
      });
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(() => ({ success: add('success'), error: add('error'), warning: add('warning'), info: add('info'), dismiss }), [add, dismiss]);
  return (
    <ToastContext.Provider value={api}>
      {children}
      <section aria-label={t('pp.notifications')} className="pointer-events-none fixed bottom-4 right-4 z-50 flex w-[380px] max-w-[calc(100vw-2rem)] flex-col gap-2">
        {toasts.map((toast) => (
          <div key={toast.id} role="status" data-testid={`toast-${toast.type}`} className={cn('pointer-events-auto flex items-start gap-3 rounded-xl border bg-zinc-900/95 px-4 py-3 text-sm shadow-lg', TONES[toast.type])}>
            <span className="flex-1">{toast.message}</span>
            <button type="button" aria-label={t('pp.closeNotification')} className="opacity-70 hover:opacity-100" onClick={() => dismiss(toast.id)}>
              ✕
            </button>
          </div>
        ))}
      </section>
    </ToastContext.Provider>
  );
}
