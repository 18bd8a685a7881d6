// The production page's Files tab: the company's G-code library with its
// upload control; every file can be printed, and deleted while no order needs it.
import { Printer, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LibraryUploadControl } from '../gcode/library/LibraryUploadControl';
import type { LibraryFile } from '../services/gcode/client';
import { useGcodeLibrary } from '../gcode/library/useGcodeLibrary';
import { Badge, Button } from '../kit';
import { NoticeView, Skeleton, UnavailableRetry } from './parts';
import { failure, warning, type Notice } from '../services/production/writeErrors';

const UNITS = ['bytes', 'kb', 'mb', 'gb', 'tb'] as const;

/** 1024-based, one decimal without trailing zeros, in the interface language: "1.5 MB", "2 KB", "0 Bytes"; "1,5 МБ" in Russian. */
export function byteSizeText(bytes: number, t: (key: string) => string, language: string): string {
  const power = bytes > 0 ? Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024))) : 0;
  const value = bytes > 0 ? Number((bytes / 1024 ** power).toFixed(1)) : 0;
  const number = new Intl.NumberFormat(language || 'en', { maximumFractionDigits: 1, useGrouping: false }).format(value);
  return `${number} ${t(`production.library.units.${UNITS[power]}`)}`;
}

function uploadDate(iso: string | null, language: string): string {
  const date = iso ? new Date(iso) : null;
  if (!date || Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(language, { day: 'numeric', month: 'short', year: 'numeric' }).format(date);
}

export function LibraryTab({ token, refresh, onPrint }: { token: string; refresh: number; onPrint: (file: LibraryFile) => void }) {
  const { t, i18n } = useTranslation();
  const library = useGcodeLibrary(token);
  const [deleting, setDeleting] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const { reload } = library;

  // A raised refresh signal re-reads the library; the first show has just read it.
  const shownRefresh = useRef(refresh);
  useEffect(() => {
    if (shownRefresh.current === refresh) return;
    shownRefresh.current = refresh;
    void reload();
  }, [refresh, reload]);

  const remove = async (file: LibraryFile) => {
    setNotice(null);
    setDeleting(true);
    const answer = await library.remove(file.sha256);
    setDeleting(false);
    if (answer === 'in_use') setNotice(warning(t('production.library.deleteInUse')));
    if (answer === 'failed') setNotice(failure(t('production.library.deleteFailed')));
  };

  const view = library.view;
  if (view.kind === 'loading') return <Skeleton lines={3} />;
  if (view.kind === 'forbidden') return <p data-testid="library-forbidden">{t('production.noCompany')}</p>;
  if (view.kind === 'unavailable') return <UnavailableRetry text={t('production.library.unavailable')} onRetry={() => void reload()} testId="library-unavailable" />;
  return (
    <section className="flex flex-col gap-3" data-testid="files-tab">
      <header className="flex flex-wrap items-center gap-3">
        <h2 className="text-lg font-semibold">{t('production.library.title')}</h2>
        <span className="text-sm text-muted-foreground" title={t('production.library.usingHint')}>
          {t('production.library.using', { size: byteSizeText(view.usedBytes, t, i18n.language) })}
        </span>
        <div className="ml-auto">
          <LibraryUploadControl token={token} disabled={deleting} onUploaded={() => void reload()} />
        </div>
      </header>
      <NoticeView notice={notice} testId="library-notice" />
      {view.files.length === 0 ? (
        <p className="text-muted-foreground">{t('printFiles.library.empty')}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {view.files.map((file) => (
            <li key={file.sha256} className="flex items-center gap-3 rounded-[12px] bg-white/[0.03] px-3 py-2 text-sm" data-testid="library-file">
              <span className="min-w-0 flex-1 truncate">{file.filename}</span>
              <Button size="xs" variant="tint-emerald" onClick={() => onPrint(file)} data-testid="library-print">
                <Printer size={14} />
                {t('production.library.print')}
              </Button>
              <span className="w-20 text-right text-xs text-muted-foreground">{byteSizeText(file.plain_size, t, i18n.language)}</span>
              <span className="w-28 text-right text-xs text-muted-foreground">{uploadDate(file.created_at, i18n.language)}</span>
              {file.in_use ? (
                <Badge variant="secondary" title={t('production.library.inUseHint')}>
                  {t('production.library.inUse')}
                </Badge>
              ) : (
                <Button size="xs" variant="ghost" disabled={deleting} aria-label={t('production.library.delete', { name: file.filename })} onClick={() => void remove(file)}>
                  <Trash2 size={14} />
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
