// Klipper configuration files: the list with selection and file actions, and
// an editor that saves a file back and offers a firmware restart.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { MoreHorizontal } from 'lucide-react';
import {
  Button,
  Checkbox,
  cn,
  Dialog,
  DialogBody,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  formatBytes,
  formatUnixTime,
  Input,
  Spinner,
  useConfirm,
} from '../../kit';
import { downloadToFile, saveBytesToFile } from '../../services/gcode/fileDownload';
import { safeFileName } from '../../services/gcode/fileName';
import { logger } from '../../framework/logger';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePrinterNameContext, usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { useToast } from '../page/ToastProvider';
import { ConfigCodeEditor } from './ConfigCodeEditor';
import { archiveName, ArchiveReadError, readConfigFiles, zipConfigFiles } from './configArchive';
import { checkName, configFilesOf, duplicateName, namesForConfirm, splitName, type ConfigFile } from './configFiles';

const SAVED_MS = 3000;
const TOAST_LONG_MS = 8000;
type FileDialog = { kind: 'create' | 'duplicate' | 'rename'; source: string | null };
type ArchiveState = { step: 'idle' } | { step: 'reading'; done: number; total: number } | { step: 'saving' };
const fileUrl = (path: string) => `/server/files/config/${encodeURIComponent(path)}`;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

const DIALOG_KEYS = {
  create: { title: 'createDialogTitle', confirm: 'create', working: 'creating', hint: 'createHint' },
  duplicate: { title: 'duplicateDialogTitle', confirm: 'duplicateConfirm', working: 'duplicating', hint: 'duplicateHint' },
  rename: { title: 'renameDialogTitle', confirm: 'renameConfirm', working: 'renaming', hint: 'renameHint' },
} as const;

function FileNameDialog({
  dialog,
  files,
  stale,
  onClose,
  onSubmit,
}: {
  dialog: FileDialog;
  files: string[];
  stale: boolean;
  onClose: () => void;
  onSubmit: (name: string) => Promise<string | null>;
}) {
  const { t } = useTranslation();
  const keys = DIALOG_KEYS[dialog.kind];
  const initial = dialog.kind === 'duplicate' && dialog.source ? duplicateName(dialog.source, files) : (dialog.source ?? '');
  const [name, setName] = useState(initial);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const check = checkName(name, files, dialog.kind === 'rename' ? (dialog.source ?? undefined) : undefined);

  useEffect(() => {
    const node = input.current;
    if (!node || dialog.kind === 'create') return;
    const { folder, base } = splitName(initial);
    node.focus();
    node.setSelectionRange(folder.length, folder.length + base.length);
  }, [dialog.kind, initial]);

  const submit = async () => {
    if (check !== 'valid' || working) return;
    setWorking(true);
    const failure = await onSubmit(name.trim());
    setWorking(false);
    if (failure) setError(failure);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="sm" data-testid={`dialog-config-${dialog.kind}`}>
        <DialogHeader>
          <DialogTitle>{t(`pp.configEditor.${keys.title}`)}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-2 text-xs">
          <label className="flex flex-col gap-1">
            <span className="text-muted-foreground">{t('pp.configEditor.fileNameLabel')}</span>
            <Input
              ref={input}
              value={name}
              placeholder="my_macros.cfg"
              onChange={(event) => {
                setName(event.target.value);
                setError(null);
              }}
              onKeyDown={(event) => event.key === 'Enter' && void submit()}
              data-testid="config-file-name"
            />
          </label>
          {check === 'exists' && <p className="text-red-400">{t('pp.configEditor.nameExists')}</p>}
          {check === 'invalid' && <p className="text-red-400">{t('pp.configEditor.nameInvalid')}</p>}
          <p className="text-muted-foreground">{t(`pp.configEditor.${keys.hint}`, { name: dialog.source ?? '' })}</p>
          {stale && <p className="text-amber-300">{t('pp.configEditor.duplicateStaleHint')}</p>}
          {error && <p className="text-red-400">{error}</p>}
        </DialogBody>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={check !== 'valid' || working} onClick={() => void submit()} data-testid="config-file-submit">
            {t(`pp.configEditor.${working ? keys.working : keys.confirm}`)}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export default function ConfigEditorTab() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const printerName = usePrinterNameContext().name;
  const { embedded } = useDashboardEmbed();
  const toast = useToast();
  const { confirm, dialog: confirmDialog } = useConfirm();
  const [files, setFiles] = useState<ConfigFile[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [open, setOpen] = useState<string | null>(null);
  const [loaded, setLoaded] = useState('');
  const [edited, setEdited] = useState('');
  const [loadingFile, setLoadingFile] = useState(false);
  const [fileError, setFileError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [fileDialog, setFileDialog] = useState<FileDialog | null>(null);
  const [archive, setArchive] = useState<ArchiveState>({ step: 'idle' });
  const deleting = useRef(false);
  // A menu item that opens a dialog keeps the closing menu from handing focus
  // back to its trigger: that focus would land outside the dialog and dismiss it.
  const dialogFromMenu = useRef(false);
  const fromMenu = (action: () => void) => () => {
    dialogFromMenu.current = true;
    action();
  };
  const savedTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(savedTimer.current), []);
  const paths = files?.map((file) => file.path) ?? [];
  const modified = open !== null && edited !== loaded;

  const reloadList = useCallback(async () => {
    const result = await client.get('/server/files/list?root=config', { maxRetries: 0 });
    if (result.success) {
      setFiles(configFilesOf(result.data));
      setListError(null);
    } else setListError(result.error || t('pp.configEditor.loadListError'));
  }, [client, t]);
  useEffect(() => void reloadList(), [reloadList]);

  const openFile = useCallback(
    async (path: string) => {
      setOpen(path);
      setLoadingFile(true);
      setFileError(null);
      setSaveError(null);
      try {
        const response = await client.fetch(fileUrl(path));
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        const text = await response.text();
        setLoaded(text);
        setEdited(text);
      } catch (error) {
        setFileError(error instanceof Error && error.message ? error.message : t('pp.configEditor.loadFileError'));
      } finally {
        setLoadingFile(false);
      }
    },
    [client, t],
  );

  const save = async () => {
    if (!open || !modified || saving) return;
    setSaving(true);
    setSaveError(null);
    const text = edited;
    const result = await client.uploadFile(new Blob([text], { type: 'text/plain' }), open, 'config');
    setSaving(false);
    if (!result.success) return setSaveError(t('pp.configEditor.saveError', { error: result.error || t('pp.configEditor.saveFileError') }));
    setLoaded(text);
    setJustSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setJustSaved(false), SAVED_MS);
    void reloadList();
    const restart = await confirm({
      title: t('pp.configEditor.restartTitle'),
      message: t('pp.configEditor.restartMessage', { filename: open }),
      confirmLabel: t('pp.configEditor.restartConfirm'),
      danger: true,
    });
    if (restart) await client.sendGcode('FIRMWARE_RESTART');
  };

  const submitDialog = async (name: string): Promise<string | null> => {
    if (!fileDialog) return null;
    let failure: string | null = null;
    if (fileDialog.kind === 'create') {
      const result = await client.uploadFile(new Blob([''], { type: 'text/plain' }), name, 'config');
      if (!result.success) failure = result.error || t('pp.configEditor.createFileError');
    } else if (fileDialog.kind === 'duplicate' && fileDialog.source) {
      const result = await client.postJson('/server/files/copy', { source: `config/${fileDialog.source}`, dest: `config/${name}` });
      if (!result.success) failure = result.error || 'Copy failed';
    } else if (fileDialog.kind === 'rename' && fileDialog.source) {
      const result = await client.moveFile(fileDialog.source, name, 'config');
      if (!result.success) failure = result.error || 'Rename failed';
      else {
        const source = fileDialog.source;
        if (open === source) setOpen(name);
        setSelected((current) => (current.has(source) ? new Set([...current].filter((path) => path !== source).concat(name)) : current));
      }
    }
    if (failure) return failure;
    const kind = fileDialog.kind;
    setFileDialog(null);
    await reloadList();
    if (kind === 'create') await openFile(name);
    return null;
  };

  const remove = async (targets: string[]) => {
    if (deleting.current || !targets.length) return;
    const one = targets.length === 1;
    const asked = await confirm({
      title: t(one ? 'pp.configEditor.deleteTitle' : 'pp.configEditor.deleteCheckedTitle'),
      message: one
        ? t('pp.configEditor.deleteMessage', { filename: targets[0] })
        : t('pp.configEditor.deleteCheckedMessage', { count: targets.length, names: namesForConfirm(targets, (count) => t('pp.configEditor.andMore', { count })) }),
      confirmLabel: t('pp.configEditor.deleteConfirm'),
      danger: true,
    });
    if (!asked) return;
    deleting.current = true;
    const failed: string[] = [];
    const done: string[] = [];
    for (const path of targets) {
      const result = await client.deleteFile(path, 'config');
      if (result.success) done.push(path);
      else failed.push(`${path} (${result.error || 'Delete failed'})`);
    }
    deleting.current = false;
    if (open && done.includes(open)) setOpen(null);
    setSelected((current) => new Set([...current].filter((path) => !done.includes(path))));
    if (failed.length) toast.error(t('pp.configEditor.deleteSomeFailed', { names: failed.join(', ') }), TOAST_LONG_MS);
    else if (done.length > 1) toast.success(t('pp.configEditor.deletedCount', { count: done.length }));
    await reloadList();
  };

  const download = async (path: string) => {
    try {
      await downloadToFile({ target: client.nativeRequest(fileUrl(path)), suggestedName: safeFileName(path, 'printer.cfg') });
    } catch (error) {
      logger.error('Config download failed:', error);
      toast.error(t('pp.configEditor.downloadError', { name: path, error: errorText(error) }), TOAST_LONG_MS);
    }
  };

  const downloadArchive = async () => {
    if (archive.step !== 'idle' || !files?.length) return;
    const chosen = selected.size ? files.filter((file) => selected.has(file.path)) : files;
    const read = async (path: string) => {
      const response = await client.fetch(fileUrl(path));
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return new Uint8Array(await response.arrayBuffer());
    };
    try {
      const contents = await readConfigFiles(chosen, read, (done, total) => setArchive({ step: 'reading', done, total }));
      setArchive({ step: 'saving' });
      await saveBytesToFile({ bytes: zipConfigFiles(contents), suggestedName: archiveName(printerName, new Date()), mimeType: 'application/zip' });
    } catch (error) {
      logger.error('Config archive failed:', error);
      toast.error(
        error instanceof ArchiveReadError
          ? t('pp.configEditor.archiveReadError', { name: error.path, error: error.reason })
          : t('pp.configEditor.archiveSaveError', { error: errorText(error) }),
        TOAST_LONG_MS,
      );
    } finally {
      setArchive({ step: 'idle' });
    }
  };

  const toggle = (path: string) => setSelected((current) => (current.has(path) ? new Set([...current].filter((item) => item !== path)) : new Set([...current, path])));

  const fileList =
    files === null && !listError ? (
      <Spinner size="sm" />
    ) : listError ? (
      <p className="text-red-400">{listError}</p>
    ) : !files?.length ? (
      <p className="text-muted-foreground">{t('pp.configEditor.noFiles')}</p>
    ) : (
      <ul className="flex flex-col gap-0.5 overflow-auto" data-testid="config-files">
        {files.map((file) => (
          <li key={file.path} className={cn('flex items-center gap-2 rounded-md px-1 py-1', open === file.path && 'bg-primary/15')}>
            <Checkbox checked={selected.has(file.path)} onCheckedChange={() => toggle(file.path)} aria-label={t('pp.configEditor.checkFile', { name: file.path })} />
            <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={() => void openFile(file.path)} data-testid={`config-file-${file.path}`}>
              <span className="truncate font-mono">{file.path}</span>
              <span className="text-[10px] text-muted-foreground">
                {formatBytes(file.size, i18n.language)} · {formatUnixTime(file.modified, i18n.language)}
              </span>
            </button>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="icon-xs" variant="ghost" aria-label={t('pp.configEditor.fileActions', { name: file.path })} data-testid={`config-actions-${file.path}`}>
                  <MoreHorizontal className="h-4 w-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent
                align="end"
                className="min-w-[160px] text-xs"
                onCloseAutoFocus={(event) => {
                  if (dialogFromMenu.current) event.preventDefault();
                  dialogFromMenu.current = false;
                }}
                data-testid="config-file-menu"
              >
                <DropdownMenuItem onSelect={() => void download(file.path)}>{t('pp.configEditor.downloadFile')}</DropdownMenuItem>
                <DropdownMenuItem disabled={!canControl} onSelect={fromMenu(() => setFileDialog({ kind: 'duplicate', source: file.path }))}>
                  {t('pp.configEditor.duplicateFile')}
                </DropdownMenuItem>
                <DropdownMenuItem disabled={!canControl} onSelect={fromMenu(() => setFileDialog({ kind: 'rename', source: file.path }))}>
                  {t('pp.configEditor.renameFile')}
                </DropdownMenuItem>
                <DropdownMenuItem destructive disabled={!canControl} onSelect={fromMenu(() => void remove([file.path]))}>
                  {t('pp.configEditor.deleteFile')}
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </li>
        ))}
      </ul>
    );

  const lines = edited ? edited.split('\n').length : 0;
  return (
    <div className={cn('flex min-h-0 gap-3 p-1 text-xs', embedded ? 'h-full flex-col p-3' : 'h-[calc(100vh-220px)] min-h-[480px]')} data-testid="tab-config">
      {embedded ? (
        <select
          className="rounded-md border border-white/15 bg-black/30 px-2 py-1"
          value={open ?? ''}
          onChange={(event) => event.target.value && void openFile(event.target.value)}
        >
          <option value="">{t('pp.configEditor.selectFile')}</option>
          {paths.map((path) => (
            <option key={path} value={path}>
              {path}
            </option>
          ))}
        </select>
      ) : (
        <aside className="flex w-[280px] shrink-0 flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-3">
          <div className="flex items-center gap-1">
            <span className="text-sm font-medium">{t('pp.configEditor.filesTitle')}</span>
            <Button
              size="icon-xs"
              variant="ghost"
              className="ml-auto"
              title={t('pp.configEditor.refreshList')}
              aria-label={t('pp.configEditor.refreshList')}
              onClick={() => void reloadList()}
            >
              ⟳
            </Button>
            <Button
              size="icon-xs"
              variant="ghost"
              title={t('pp.configEditor.createDialogTitle')}
              aria-label={t('pp.configEditor.createDialogTitle')}
              disabled={!canControl}
              onClick={() => setFileDialog({ kind: 'create', source: null })}
              data-testid="config-create"
            >
              +
            </Button>
          </div>
          <div className="min-h-0 flex-1 overflow-auto">{fileList}</div>
          <footer className="flex flex-wrap items-center gap-1 border-t border-white/10 pt-2">
            <Button size="xs" variant="ghost" onClick={() => setSelected(selected.size === paths.length ? new Set() : new Set(paths))}>
              {selected.size ? t('pp.configEditor.selectedCount', { count: selected.size, total: paths.length }) : t('pp.configEditor.selectAll')}
            </Button>
            <Button size="xs" variant="outline" disabled={archive.step !== 'idle' || !paths.length} onClick={() => void downloadArchive()} data-testid="config-download-zip">
              {archive.step === 'reading'
                ? t('pp.configEditor.archiveReading', { done: archive.done, total: archive.total })
                : archive.step === 'saving'
                  ? t('pp.configEditor.archiveSaving')
                  : selected.size
                    ? t('pp.configEditor.downloadSelected', { count: selected.size })
                    : t('pp.configEditor.downloadAll')}
            </Button>
            {selected.size > 0 && (
              <Button size="xs" variant="destructive" disabled={!canControl} onClick={() => void remove([...selected])} data-testid="config-delete-selected">
                {t('pp.configEditor.deleteChecked', { count: selected.size })}
              </Button>
            )}
          </footer>
        </aside>
      )}
      <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm font-medium">{t('pp.configEditor.editorTitle')}</span>
          {open && <span className="font-mono text-muted-foreground">{open}</span>}
          {modified && <span className="text-amber-300">{t('pp.configEditor.modified')}</span>}
          {justSaved && <span className="text-green-400">{t('pp.configEditor.saved')}</span>}
          {open && (
            <>
              <Button
                size="icon-xs"
                variant="ghost"
                className="ml-auto"
                title={t('pp.configEditor.reloadFile')}
                aria-label={t('pp.configEditor.reloadFile')}
                onClick={() => void openFile(open)}
              >
                ⟳
              </Button>
              <Button size="xs" variant="outline" disabled={!canControl} onClick={() => void remove([open])} data-testid="config-delete-open">
                {t('pp.configEditor.deleteFile')}
              </Button>
            </>
          )}
          <Button size="xs" className={open ? undefined : 'ml-auto'} disabled={!open || !modified || saving || !canControl} onClick={() => void save()} data-testid="config-save">
            {saving && <Spinner size="sm" />} {t('pp.configEditor.save')}
          </Button>
        </div>
        {saveError && <p className="text-red-400">{saveError}</p>}
        <div className="min-h-0 flex-1">
          {!open ? (
            <p className="text-muted-foreground">{t('pp.configEditor.selectFile')}</p>
          ) : loadingFile ? (
            <p className="flex items-center gap-2 text-muted-foreground">
              <Spinner size="sm" /> {t('pp.configEditor.loadingFile')}
            </p>
          ) : fileError ? (
            <p className="text-red-400">{fileError}</p>
          ) : (
            <ConfigCodeEditor key={open} text={edited} onChange={setEdited} onSave={() => void save()} readOnly={!canControl} />
          )}
        </div>
        {!embedded && open && (
          <footer className="text-muted-foreground">
            {t('pp.configEditor.lines', { count: lines })} · {t('pp.configEditor.chars', { count: edited.length })}
          </footer>
        )}
      </section>
      {fileDialog && (
        <FileNameDialog
          dialog={fileDialog}
          files={paths}
          stale={fileDialog.kind === 'duplicate' && fileDialog.source === open && modified}
          onClose={() => setFileDialog(null)}
          onSubmit={submitDialog}
        />
      )}
      {confirmDialog}
    </div>
  );
}
