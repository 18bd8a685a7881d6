// The printer's "files" tab: folders and G-code files with thumbnails,
// search and sorting, upload (also of files dropped on the window), printing,
// renaming, deleting, new folders and downloads.
import { ChevronRight, Download, Folder, FolderPlus, Pencil, Play, RefreshCw, Search, Trash2, Upload, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../services/session/AuthProvider';
import { Button } from '../../kit/Button';
import { useConfirm } from '../../kit/ConfirmDialog';
import { formatBytes } from '../../kit/format';
import { Spinner } from '../../kit/Spinner';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { logger } from '../../framework/logger';
import { useOptionalFileDrop } from '../../services/gcode/fileDrop';
import { usePageLayout, useIsPrinting, usePrinterIdentity } from '../pageContext';
import { GcodeFilePreview } from '../preview/GcodeFilePreview';
import { useManualStartGuard } from '../print/useManualStartGuard';
import { encodeFilePath } from '../../services/gcode/toolpath/remote';
import { THUMBNAIL_READS_PARALLEL } from '../../services/gcode/thumbnails';
import { TaskQueue } from '../../kit/taskQueue';
import { downloadToFile } from '../../services/gcode/fileDownload';
import { safeFileName } from '../../services/gcode/fileName';
import { fileTimeText } from './fileTime';
import { directoryQueryPath, folderView, type PrinterFile, type SortMode } from './folderView';
import { ProgressLine, type UploadProgress } from './ProgressLine';
import { FileThumbnail } from './Thumbnail';
import { UploadDialog } from './UploadDialog';
import { useFiles } from './useFiles';

const FOCUS_DELAY_MS = 50;
const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

function EditorInput({
  initial,
  placeholder,
  onSubmit,
  onCancel,
  testId,
}: {
  initial: string;
  placeholder?: string;
  onSubmit: (value: string) => void;
  onCancel: () => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [value, setValue] = useState(initial);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter') onSubmit(value);
    if (event.key === 'Escape') onCancel();
  };
  return (
    <div className="flex min-w-0 flex-1 items-center gap-1">
      <input
        ref={input}
        value={value}
        placeholder={placeholder}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={onKey}
        className="h-8 min-w-0 flex-1 rounded-[8px] border border-white/15 bg-black/30 px-2 text-sm"
        data-testid={testId}
      />
      <Button variant="ghost" size="icon-xs" aria-label={t('printFiles.files.confirm')} title={t('printFiles.files.confirm')} onClick={() => onSubmit(value)}>
        <ChevronRight className="h-4 w-4" />
      </Button>
      <Button variant="ghost" size="icon-xs" aria-label={t('printFiles.files.cancel')} onClick={onCancel}>
        <X className="h-4 w-4" />
      </Button>
    </div>
  );
}

export function FilesTab() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const files = useFiles();
  const drop = useOptionalFileDrop();
  const printing = useIsPrinting();
  const { embedded } = usePageLayout();
  const identity = usePrinterIdentity();
  const { authToken } = useAuth();
  const { guard, dialog: guardDialog, checking } = useManualStartGuard({ hubDeviceId: identity.hubDeviceId, token: authToken, printerName: identity.name });
  const { confirm, dialog: confirmDialog } = useConfirm();
  // The rows' metadata and thumbnail reads share a few slots, so that a
  // command to the printer never queues behind a whole folder of them.
  const [thumbnailReads] = useState(() => new TaskQueue(THUMBNAIL_READS_PARALLEL));

  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortMode>('date');
  const [folder, setFolder] = useState('');
  const [directories, setDirectories] = useState<string[]>([]);
  const [banner, setBanner] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [chosen, setChosen] = useState<File[]>([]);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState<UploadProgress | null>(null);
  const [newFolder, setNewFolder] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [downloading, setDownloading] = useState<Set<string>>(new Set());
  const [preview, setPreview] = useState<PrinterFile | null>(null);

  // Files dropped on the window wait in the collector until this tab takes them.
  const pending = drop?.pendingFiles;
  useEffect(() => {
    if (!drop || !pending || pending.length === 0) return;
    const taken = drop.claimPending();
    setChosen((list) => [...list, ...taken]);
    setDialogOpen(true);
  }, [drop, pending]);

  useEffect(() => {
    if (search) return;
    let current = true;
    void client
      .get<{ dirs?: { dirname?: unknown }[] }>(`/server/files/directory?path=${encodeURIComponent(directoryQueryPath(folder))}`, { maxRetries: 0 })
      .then((answer) => {
        if (!current || !answer.success) return;
        setDirectories((answer.data?.dirs ?? []).map((dir) => dir.dirname).filter((name): name is string => typeof name === 'string'));
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [client, folder, files.files, search]);

  const view = useMemo(() => folderView(search ? files.searchFiles(search) : files.files, folder, sort, search ? [] : directories), [files, search, folder, sort, directories]);

  const startPrint = useCallback(
    async (filename: string) => {
      setBanner(null);
      if (!(await guard())) return;
      try {
        if (!(await files.startPrint(filename))) setBanner(t('printFiles.files.error.start', { name: filename }));
      } catch (error) {
        logger.error('Start print failed:', error);
        setBanner(t('printFiles.files.error.start', { name: filename }));
      }
    },
    [files, guard, t],
  );

  const upload = async (batch: File[], andPrint: boolean) => {
    if (batch.length === 0) return;
    if (andPrint && !(await guard())) return;
    setUploading(true);
    setBanner(null);
    try {
      const failed: string[] = [];
      for (const [i, file] of batch.entries()) {
        setProgress({ name: file.name, index: i + 1, total: batch.length, percent: null });
        const ok = await files.uploadFile(file, {
          path: folder || null,
          startAfterUpload: andPrint && i === batch.length - 1,
          onProgress: (sent, total) => {
            if (total > 0) setProgress({ name: file.name, index: i + 1, total: batch.length, percent: Math.floor((sent / total) * 100) });
          },
          onStartFailed: (name) => setBanner(t('printFiles.files.error.start', { name })),
        });
        if (!ok) failed.push(file.name);
      }
      await files.refresh();
      if (failed.length > 0) {
        logger.error('Upload failed for:', failed);
        setBanner(t('printFiles.files.error.upload', { files: failed.join(', ') }));
      }
      setDialogOpen(false);
      setChosen([]);
    } catch (error) {
      logger.error('Upload failed:', error);
      setBanner(t('printFiles.files.error.upload', { files: batch.map((file) => file.name).join(', ') }));
    } finally {
      setUploading(false);
      setProgress(null);
    }
  };

  const deleteFile = async (file: PrinterFile) => {
    setBanner(null);
    const name = lastSegment(file.filename);
    const ok = await confirm({
      title: t('printFiles.files.confirmDelete.title'),
      message: t('printFiles.files.confirmDelete.message', { name }),
      confirmLabel: t('printFiles.files.delete'),
      danger: true,
    });
    if (!ok) return;
    try {
      if (!(await files.deleteFile(file.filename))) setBanner(t('printFiles.files.error.delete', { name }));
    } catch (error) {
      logger.error('Delete failed:', error);
      setBanner(t('printFiles.files.error.delete', { name }));
    }
  };

  const deleteFolder = async (entry: { name: string; path: string; fileCount: number }) => {
    setBanner(null);
    const ok = await confirm({
      title: t('printFiles.files.confirmDelete.folderTitle'),
      message: t('printFiles.files.confirmDelete.folderMessage', { name: entry.name, count: entry.fileCount }),
      confirmLabel: t('printFiles.files.delete'),
      danger: true,
    });
    if (!ok) return;
    try {
      if (!(await files.deleteFolder(entry.path))) setBanner(t('printFiles.files.error.delete', { name: entry.name }));
    } catch (error) {
      logger.error('Delete folder failed:', error);
      setBanner(t('printFiles.files.error.delete', { name: entry.name }));
    }
  };

  const download = async (file: PrinterFile) => {
    setBanner(null);
    setDownloading((set) => new Set(set).add(file.filename));
    try {
      await downloadToFile({ target: client.nativeRequest(`/server/files/gcodes/${encodeFilePath(file.filename)}`), suggestedName: safeFileName(file.filename, 'print.gcode') });
    } catch (error) {
      logger.error('Download failed:', error);
      setBanner(t('printFiles.files.error.download', { name: lastSegment(file.filename) }));
    } finally {
      setDownloading((set) => {
        const next = new Set(set);
        next.delete(file.filename);
        return next;
      });
    }
  };

  const createFolder = async (raw: string) => {
    const name = raw.trim();
    setNewFolder(false);
    if (!name) return;
    setBanner(null);
    if (!(await files.createFolder(folder ? `${folder}/${name}` : name))) setBanner(t('printFiles.files.error.folder', { name }));
  };

  const rename = async (file: PrinterFile, raw: string) => {
    const name = raw.trim();
    setRenaming(null);
    if (!name || name === lastSegment(file.filename)) return;
    setBanner(null);
    const slash = file.filename.lastIndexOf('/');
    const target = slash < 0 ? name : `${file.filename.slice(0, slash)}/${name}`;
    if (!(await files.renameFile(file.filename, target))) setBanner(t('printFiles.files.error.rename', { name }));
  };

  const thumbSize = embedded ? 44 : 72;
  const segments = folder ? folder.split('/') : [];
  const empty = view.folders.length === 0 && view.files.length === 0;
  const sortButton = (mode: SortMode) => (
    <Button key={mode} variant={sort === mode ? 'tint-purple' : 'ghost'} size="xs" aria-pressed={sort === mode} onClick={() => setSort(mode)}>
      {t(`printFiles.files.sort.${mode}`)}
    </Button>
  );

  return (
    <section className="flex min-h-0 flex-1 flex-col gap-3 p-4" data-testid="files-tab">
      {!embedded && (
        <h2 className="text-lg font-semibold">
          {t('printFiles.files.heading')} <span className="text-muted-foreground">({files.files.length})</span>
        </h2>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex h-9 min-w-[200px] flex-1 items-center gap-2 rounded-[10px] border border-white/10 bg-black/20 px-3">
          <Search className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
          <input
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder={t('printFiles.files.search')}
            className="min-w-0 flex-1 bg-transparent text-sm outline-none"
            data-testid="files-search"
          />
        </label>
        {(['date', 'name', 'size'] as const).map(sortButton)}
        <Button variant="ghost" size="icon-sm" title={t('printFiles.files.refresh')} aria-label={t('printFiles.files.refresh')} onClick={() => void files.refresh()}>
          <RefreshCw className={`h-4 w-4 ${files.isRefreshing ? 'animate-spin' : ''}`} />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          title={t('printFiles.files.createFolder')}
          aria-label={t('printFiles.files.createFolder')}
          onClick={() => setNewFolder(true)}
          data-testid="files-new-folder"
        >
          <FolderPlus className="h-4 w-4" />
        </Button>
        <Button size="compact" onClick={() => setDialogOpen(true)} data-testid="files-upload">
          <Upload className="h-4 w-4" aria-hidden="true" />
          {t('printFiles.files.upload')}
        </Button>
      </div>

      {(folder || newFolder) && (
        <nav className="flex flex-wrap items-center gap-1 text-sm" data-testid="files-breadcrumb">
          <Button variant="ghost" size="xs" onClick={() => setFolder('')}>
            <Folder className="h-3.5 w-3.5" /> gcodes
          </Button>
          {segments.map((segment, i) => (
            <span key={i} className="flex items-center gap-1">
              <ChevronRight className="h-3.5 w-3.5 text-muted-foreground" />
              <Button variant="ghost" size="xs" onClick={() => setFolder(segments.slice(0, i + 1).join('/'))}>
                {segment}
              </Button>
            </span>
          ))}
          {newFolder && (
            <span className="flex min-w-[240px] flex-1 items-center gap-1">
              <ChevronRight className="h-3.5 w-3.5 text-muted-foreground" />
              <EditorInput
                initial=""
                placeholder={t('printFiles.files.folderName')}
                onSubmit={(value) => void createFolder(value)}
                onCancel={() => setNewFolder(false)}
                testId="files-folder-name"
              />
            </span>
          )}
        </nav>
      )}

      {banner && (
        <button
          type="button"
          className="rounded-[10px] border border-red-500/30 bg-red-500/10 px-3 py-2 text-left text-sm text-error"
          title={t('printFiles.files.close')}
          onClick={() => setBanner(null)}
          data-testid="files-error"
        >
          {banner}
        </button>
      )}
      {uploading && progress && <ProgressLine progress={progress} label={t('printFiles.files.uploading', { progress: progress.name })} />}

      {files.isLoading ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Spinner size="sm" /> {t('printFiles.files.loading')}
        </p>
      ) : files.error && files.files.length === 0 ? (
        <p className="text-sm text-destructive" data-testid="files-list-error">
          {files.error}
        </p>
      ) : empty ? (
        <div className="flex flex-col items-center gap-1 py-12 text-center" data-testid="files-empty">
          <p className="font-semibold">{t(search ? 'printFiles.files.empty.searchTitle' : folder ? 'printFiles.files.empty.folderTitle' : 'printFiles.files.empty.rootTitle')}</p>
          <p className="text-sm text-muted-foreground">{t(search ? 'printFiles.files.empty.searchHint' : 'printFiles.files.empty.uploadHint')}</p>
        </div>
      ) : (
        <ul className="flex min-h-0 flex-col gap-1.5 overflow-y-auto" data-testid="files-list">
          {view.folders.map((entry) => (
            <li key={`d:${entry.path}`} className="flex items-center gap-3 rounded-[12px] bg-white/[0.03] px-3 py-2" data-testid="files-folder-row" data-path={entry.path}>
              <button type="button" className="flex min-w-0 flex-1 items-center gap-3 text-left" onClick={() => setFolder(entry.path)}>
                <Folder className="h-6 w-6 shrink-0 text-accent-amber" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate font-medium">{entry.name}</span>
                <span className="text-xs text-muted-foreground">{t('printFiles.files.fileCount', { count: entry.fileCount })}</span>
              </button>
              <Button variant="ghost" size="icon-xs" aria-label={t('printFiles.files.delete')} title={t('printFiles.files.delete')} onClick={() => void deleteFolder(entry)}>
                <Trash2 className="h-4 w-4" />
              </Button>
            </li>
          ))}
          {view.files.map((file) => (
            <li key={`f:${file.filename}`} className="flex items-center gap-3 rounded-[12px] bg-white/[0.03] px-3 py-2" data-testid="files-file-row" data-filename={file.filename}>
              <FileThumbnail client={client} reads={thumbnailReads} filename={file.filename} modified={file.modified} size={thumbSize} />
              {renaming === file.filename ? (
                <EditorInput initial={lastSegment(file.filename)} onSubmit={(value) => void rename(file, value)} onCancel={() => setRenaming(null)} testId="files-rename-input" />
              ) : (
                <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={() => setPreview(file)}>
                  <span className="truncate font-medium">{file.filename.slice(folder ? folder.length + 1 : 0)}</span>
                  <span className="text-xs text-muted-foreground">
                    {formatBytes(file.size, i18n.language)} · {fileTimeText(file.modified, i18n.language)}
                  </span>
                </button>
              )}
              <Button variant="ghost" size="icon-xs" title={t('printFiles.files.rename')} aria-label={t('printFiles.files.rename')} onClick={() => setRenaming(file.filename)}>
                <Pencil className="h-4 w-4" />
              </Button>
              <Button
                variant="ghost"
                size="icon-xs"
                title={t('printFiles.files.download')}
                aria-label={t('printFiles.files.download')}
                disabled={downloading.has(file.filename)}
                onClick={() => void download(file)}
              >
                {downloading.has(file.filename) ? <Spinner size="sm" /> : <Download className="h-4 w-4" />}
              </Button>
              <Button variant="tint-emerald" size="xs" title={t('printFiles.files.startPrint')} disabled={printing || checking} onClick={() => void startPrint(file.filename)}>
                <Play className="h-3.5 w-3.5" />
                {t('printFiles.files.print')}
              </Button>
              <Button variant="ghost" size="icon-xs" title={t('printFiles.files.delete')} aria-label={t('printFiles.files.delete')} onClick={() => void deleteFile(file)}>
                <Trash2 className="h-4 w-4" />
              </Button>
            </li>
          ))}
        </ul>
      )}

      <UploadDialog
        open={dialogOpen}
        files={chosen}
        isDragging={drop?.isDragging ?? false}
        uploading={uploading}
        progress={progress}
        printing={printing}
        guardChecking={checking}
        onAdd={(added) => setChosen((list) => [...list, ...added])}
        onRemove={(index) => setChosen((list) => list.filter((_, i) => i !== index))}
        onClose={() => {
          setDialogOpen(false);
          setChosen([]);
        }}
        onUpload={(andPrint) => void upload(chosen, andPrint)}
      />
      <GcodeFilePreview
        open={preview !== null}
        filename={preview?.filename ?? ''}
        fileSize={preview?.size ?? 0}
        fileModified={preview?.modified ?? 0}
        onClose={() => setPreview(null)}
        onStartPrint={(filename) => void startPrint(filename)}
      />
      {confirmDialog}
      {guardDialog}
    </section>
  );
}
