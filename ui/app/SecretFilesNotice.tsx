// Once per start, when the keyring cannot open saved secrets (it was reset,
// or is another one): what is lost, and the one way on, after a
// confirmation: keep the unreadable files aside under dated names and start
// afresh. Mounted above the routes, so the sign-in page, adding a printer
// and pairing all meet it. "Later" puts it away until a save is refused
// over such a file.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, AlertTitle, Button, ConfirmDialog, Z_NOTICE } from '../kit';
import { logger } from '../framework/logger';
import { kindsOf, onUnreadableSecretSave, setAsideSecretFiles, unreadableSecretFiles, type SecretFile } from '../services/hub/secretFiles';

type Phase = 'shown' | 'away' | 'confirming' | 'busy' | 'failed';

export function SecretFilesNotice() {
  const { t, i18n } = useTranslation();
  const [files, setFiles] = useState<SecretFile[]>([]);
  const [phase, setPhase] = useState<Phase>('shown');
  const generation = useRef(0);

  const check = useCallback(() => {
    const asked = ++generation.current;
    void unreadableSecretFiles().then((found) => {
      if (asked !== generation.current) return;
      setFiles(found);
      setPhase('shown');
    });
  }, []);

  useEffect(() => {
    check();
    const stop = onUnreadableSecretSave(check);
    return () => {
      stop();
      generation.current += 1;
    };
  }, [check]);

  if (!files.length || phase === 'away') return null;
  const what = new Intl.ListFormat(i18n.language, { type: 'conjunction' }).format(kindsOf(files).map((kind) => t(`secretFiles.kinds.${kind}`)));
  const keepAside = async () => {
    setPhase('busy');
    generation.current += 1;
    try {
      await setAsideSecretFiles();
      setFiles([]);
    } catch (error) {
      logger.warn('[secret-files] не удалось отложить файлы', error);
      setPhase('failed');
    }
  };
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-6 flex justify-center px-4" style={{ zIndex: Z_NOTICE }}>
      <div className="pointer-events-auto w-[min(640px,100%)] rounded-[12px] bg-popover shadow-lg">
        <Alert variant="warning" data-testid="secret-files-notice">
          <AlertTitle>{t('secretFiles.notice.title')}</AlertTitle>
          <AlertDescription>{t('secretFiles.notice.body', { what })}</AlertDescription>
          {phase === 'failed' && <p className="mt-2 text-[13px] text-destructive">{t('secretFiles.notice.failed')}</p>}
          <div className="mt-3 flex justify-end gap-2">
            <Button variant="ghost" size="compact" onClick={() => setPhase('away')} disabled={phase === 'busy'}>
              {t('secretFiles.notice.later')}
            </Button>
            <Button variant="tint-amber" size="compact" data-testid="secret-files-start-afresh" onClick={() => setPhase('confirming')} disabled={phase === 'busy'}>
              {t('secretFiles.notice.startAfresh')}
            </Button>
          </div>
        </Alert>
      </div>
      <ConfirmDialog
        open={phase === 'confirming'}
        title={t('secretFiles.confirm.title')}
        message={t('secretFiles.confirm.body', { what })}
        confirmLabel={t('secretFiles.confirm.action')}
        onConfirm={() => void keepAside()}
        onCancel={() => setPhase((now) => (now === 'confirming' ? 'shown' : now))}
      />
    </div>
  );
}
