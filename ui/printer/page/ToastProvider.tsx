// Short feedback of the printer panels: a stack of toasts at the bottom right.
import { X } from 'lucide-react';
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

export const TOAST_LIMIT = 5;
export const TOAST_DURATION_MS = 4000;

type Show = (message: string, duration?: number) => string;
export interface ToastApi {
  success: Show;
  error: Show;
  warning: Show;
  info: Show;
  dismiss: (id: string) => void;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast must be used within <ToastProvider>');
  return value;
}

const LOOK: Record<ToastType, string> = {
  success: 'border-emerald-500/40 bg-emerald-950/90',
  error: 'border-red-500/40 bg-red-950/90',
  warning: 'border-amber-500/40 bg-amber-950/90',
  info: 'border-primary/40 bg-zinc-900/95',
};

export function ToastProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const counter = useRef(0);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: string) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const add = useCallback(
    (type: ToastType, message: string, duration = TOAST_DURATION_MS) => {
      counter.current += 1;
      const toast: Toast = { id: `toast-${counter.current}`, type, message, duration };
      timers.current.set(
        toast.id,
        setTimeout(() => dismiss(toast.id), duration),
      );
      setToasts((list) => {
        const next = [...list, toast];
        for (const dropped of next.splice(0, Math.max(0, next.length - TOAST_LIMIT))) {
          clearTimeout(timers.current.get(dropped.id));
          timers.current.delete(dropped.id);
        }
        return next;
      });
      return toast.id;
    },
    [dismiss],
  );

  useEffect(() => {
    const running = timers.current;
    return () => {
      for (const timer of running.values()) clearTimeout(timer);
      running.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(
    () => ({
      success: (message, duration) => add('success', message, duration),
      error: (message, duration) => add('error', message, duration),
      warning: (message, duration) => add('warning', message, duration),
      info: (message, duration) => add('info', message, duration),
      dismiss,
    }),
    [add, dismiss],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <section aria-label={t('pp.notifications')} className="fixed bottom-4 right-4 z-50 flex w-[calc(100%-2rem)] max-w-[380px] flex-col gap-2" data-testid="toasts">
        {toasts.map((toast) => (
          <div key={toast.id} role="status" className={cn('flex items-start gap-3 rounded-[12px] border px-4 py-3 text-sm shadow-lg', LOOK[toast.type])} data-type={toast.type}>
            <span className="min-w-0 flex-1 break-words">{toast.message}</span>
            <button type="button" aria-label={t('pp.closeNotification')} className="shrink-0 opacity-70 hover:opacity-100" onClick={() => dismiss(toast.id)}>
              <X size={16} />
            </button>
          </div>
        ))}
      </section>
    </ToastContext.Provider>
  );
}
