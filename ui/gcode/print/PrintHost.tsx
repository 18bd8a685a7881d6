// The production page's print area: the Print action, the company's G-code
// library with its upload control, and the print dialog with its queue of
// files dropped on the page.
import { Printer } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../account/AuthProvider';
import { Button } from '../../kit/Button';
import { formatBytes } from '../../kit/format';
import { useOptionalFileDrop } from '../../layout/fileDrop';
import { LibraryUploadControl } from '../library/LibraryUploadControl';
import { useGcodeLibrary } from '../library/useGcodeLibrary';
import { PrintDialog } from './PrintDialog';
import { dropFiles, EMPTY_QUEUE, endDialog, openDialog, setSending } from './printQueue';

export function PrintHost() {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const drop = useOptionalFileDrop();
  const library = useGcodeLibrary(authToken);
  const signedIn = !!authToken;
  const [queue, setQueue] = useState(EMPTY_QUEUE);
  const [refused, setRefused] = useState(false);

  const pending = drop?.pendingFiles;
  useEffect(() => {
    if (!drop || !pending || pending.length === 0) return;
    if (!authToken) {
      drop.clearPending();
      setRefused(true);
      return;
    }
    setRefused(false);
    const files = drop.claimPending();
    setQueue((q) => dropFiles(q, files));
  }, [drop, pending, authToken]);

  const onBusyChange = useCallback((busy: boolean) => setQueue((q) => setSending(q, busy)), []);

  return (
    <section className="flex flex-1 flex-col gap-4 p-8" data-testid="print-host">
      <header className="flex items-center gap-3">
        <h1 className="text-2xl">{t('nav.production')}</h1>
        <Button className="ml-auto" size="compact" onClick={() => setQueue((q) => openDialog(q, {}))} data-testid="print-open">
          <Printer className="h-4 w-4" aria-hidden="true" />
          {t('printFiles.print.title')}
        </Button>
      </header>
      {refused && <p className="text-sm text-[#FDBA4F]">{t('printFiles.print.notice.dropRefused')}</p>}
      {queue.describeFailed && <p className="text-sm text-[#FDBA4F]">{t('printFiles.print.notice.describeFailed')}</p>}
      {signedIn && <div className="flex flex-col gap-3 rounded-[16px] bg-white/[0.03] p-4" data-testid="library-list">
        <LibraryUploadControl token={authToken} onUploaded={() => void library.reload()} />
        {library.view.kind === 'loading' && <p className="text-sm text-muted-foreground">{t('printFiles.library.loading')}</p>}
        {library.view.kind === 'forbidden' && <p className="text-sm text-muted-foreground">{t('printFiles.library.forbidden')}</p>}
        {library.view.kind === 'unavailable' && <p className="text-sm text-muted-foreground">{t('printFiles.library.unavailable')}</p>}
        {library.view.kind === 'ready' &&
          (library.view.files.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('printFiles.library.empty')}</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {library.view.files.map((file) => (
                <li key={file.sha256} className="flex items-center gap-3 rounded-[10px] bg-white/[0.03] px-3 py-2 text-sm" data-testid="library-file">
                  <span className="min-w-0 flex-1 truncate">{file.filename}</span>
                  <span className="text-xs text-muted-foreground">{formatBytes(file.plain_size)}</span>
                  <Button size="xs" variant="tint-emerald" onClick={() => setQueue((q) => openDialog(q, { asset: file }))}>
                    {t('printFiles.print.submit')}
                  </Button>
                </li>
              ))}
            </ul>
          ))}
      </div>}
      {queue.open && (
        <PrintDialog
          key={queue.open.key}
          seed={queue.open.seed}
          token={authToken}
          onClose={() => setQueue((q) => endDialog(q))}
          onDone={(report) => {
            setQueue((q) => endDialog(q, report));
            void library.reload();
          }}
          onBusyChange={onBusyChange}
        />
      )}
    </section>
  );
}
