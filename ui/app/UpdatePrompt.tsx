// Once per start: a quiet check for a newer version, and when there is one a
// prompt to download, install and restart.
import * as AlertPrimitive from '@radix-ui/react-alert-dialog';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/Button';
import { logger } from '../framework/logger';
import { checkForUpdateQuietly, installUpdate, percentOf, type Update } from '../services/hub/updates';

type Phase = 'idle' | 'downloading' | 'failed';

export function UpdatePrompt() {
  const { t } = useTranslation();
  const [update, setUpdate] = useState<Update | null>(null);
  const [phase, setPhase] = useState<Phase>('idle');
  const [percent, setPercent] = useState(0);
  const later = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let mounted = true;
    void checkForUpdateQuietly().then((found) => mounted && setUpdate(found));
    return () => {
      mounted = false;
    };
  }, []);

  if (!update) return null;
  const downloading = phase === 'downloading';
  const start = async () => {
    setPhase('downloading');
    try {
      await installUpdate(update, (progress) => {
        const next = percentOf(progress);
        if (next !== null) setPercent(next);
      });
    } catch (error) {
      logger.error('[updater] install failed', error);
      setPhase('failed');
    }
  };
  return (
    <AlertPrimitive.Root open onOpenChange={(open) => !open && setUpdate(null)}>
      <AlertPrimitive.Portal>
        <AlertPrimitive.Overlay className="fixed inset-0" style={{ zIndex: 1000, background: 'rgba(0,0,0,0.6)' }} />
        <AlertPrimitive.Content
          data-update-prompt=""
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            later.current?.focus();
          }}
          onEscapeKeyDown={(event) => {
            if (downloading) event.preventDefault();
          }}
          className={
            'fixed left-1/2 top-1/2 z-[1001] w-[min(440px,92vw)] -translate-x-1/2 -translate-y-1/2 rounded-[12px] border ' +
            'border-[rgba(255,255,255,0.08)] bg-notice-surface p-6 text-notice-text shadow-[0_20px_60px_rgba(0,0,0,0.5)] outline-none'
          }
        >
          <AlertPrimitive.Title className="text-[18px] font-semibold">{t('appUpdate.title')}</AlertPrimitive.Title>
          <AlertPrimitive.Description className="mt-2 text-[14px] text-[rgba(232,235,240,0.75)]">
            {t('appUpdate.description', { version: update.version, current: update.currentVersion })}
          </AlertPrimitive.Description>
          {update.body && (
            <div className="mt-4">
              <div className="text-[12px] uppercase opacity-60">{t('appUpdate.notesTitle')}</div>
              <pre className="mt-1 max-h-[160px] overflow-y-auto whitespace-pre-wrap font-[inherit] text-[13px]">{update.body}</pre>
            </div>
          )}
          {downloading && (
            <div className="mt-4">
              <div className="h-[6px] overflow-hidden rounded-[3px] bg-[rgba(255,255,255,0.1)]">
                <div className="h-full bg-progress" style={{ width: `${percent}%`, transition: 'width 120ms linear' }} />
              </div>
              <div className="mt-1 text-[13px] opacity-75">{t('appUpdate.downloading', { percent })}</div>
            </div>
          )}
          {phase === 'failed' && <p className="mt-4 text-[13px] text-update-failed">{t('appUpdate.failed')}</p>}
          <div className="mt-5 flex justify-end gap-2">
            <AlertPrimitive.Cancel asChild>
              <Button ref={later} variant="ghost" size="compact" disabled={downloading}>
                {t('appUpdate.later')}
              </Button>
            </AlertPrimitive.Cancel>
            <Button variant="tint-purple" size="compact" disabled={downloading} onClick={() => void start()}>
              {t('appUpdate.updateNow')}
            </Button>
          </div>
        </AlertPrimitive.Content>
      </AlertPrimitive.Portal>
    </AlertPrimitive.Root>
  );
}
