// The window's own minimise, maximise and close buttons (outside macOS).
import { useTranslation } from 'react-i18next';
import { currentWindow } from '../framework/window';
import { cn } from './cn';
import { logger } from '../framework/logger';

const GLYPH = { width: 16, height: 16, viewBox: '0 0 24 24', fill: 'none', className: 'stroke-foreground', strokeWidth: 2, strokeLinecap: 'round' } as const;

export interface WindowControlsProps {
  onMinimize?: () => void;
  onMaximize?: () => void;
  onClose?: () => void;
}

const run = (action: () => Promise<unknown>, what: string) => () => {
  action().catch((error) => logger.warn(`[window] ${what} failed:`, error));
};

export function WindowControls({ onMinimize, onMaximize, onClose }: WindowControlsProps) {
  const { t } = useTranslation();
  const buttons = [
    {
      key: 'minimize',
      action: onMinimize ?? run(currentWindow.minimize, 'minimize'),
      glyph: <path d="M5 12h14" />,
    },
    {
      key: 'maximize',
      action: onMaximize ?? run(currentWindow.toggleMaximize, 'maximize'),
      glyph: <rect x="5" y="5" width="14" height="14" rx="2" />,
    },
    {
      key: 'close',
      action: onClose ?? run(currentWindow.close, 'close'),
      glyph: <path d="M6 6l12 12M18 6L6 18" />,
    },
  ] as const;
  return (
    <div data-no-drag="" className="fixed right-2 top-1.5 z-[9999] flex gap-2">
      {buttons.map(({ key, action, glyph }) => (
        <button
          key={key}
          type="button"
          data-window-control={key}
          aria-label={t(`windowControls.${key}`)}
          title={t(`windowControls.${key}`)}
          onClick={action}
          className={cn(
            'flex h-7 w-7 items-center justify-center rounded-full border border-white/10 bg-white/5 backdrop-blur-md transition-all duration-150 hover:scale-105 hover:bg-white/12 active:scale-95',
            key === 'close' &&
              'hover:border-red-400/40 hover:bg-[linear-gradient(135deg,var(--color-destructive),var(--color-close-hover-end))] hover:shadow-[0_0_12px_rgba(239,68,68,0.55)]',
          )}
        >
          <svg {...GLYPH} aria-hidden="true">
            {glyph}
          </svg>
        </button>
      ))}
    </div>
  );
}
