// A printer's G-code files through the page's Moonraker client, refreshed on
// file-list notifications and after the socket reconnects.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { useRefreshOnEvents } from '../../services/printers/moonraker/useRefreshOnEvents';
import { searchFiles, type PrinterFile } from './folderView';

export const FILE_LIST_DEBOUNCE_MS = 400;

export interface UploadOptions {
  path?: string | null;
  startAfterUpload?: boolean;
  onProgress?: (sent: number, total: number) => void;
  /** Told when the upload went through but the print did not start. */
  onStartFailed?: (filename: string) => void;
}

function isGcodesChange(payload: unknown): boolean {
  const first = Array.isArray(payload) ? payload[0] : payload;
  const item = (first as { item?: { root?: unknown } } | null)?.item;
  return item?.root === 'gcodes';
}

export function useFiles() {
  const { client, ws } = useMoonraker();
  const [files, setFiles] = useState<PrinterFile[]>([]);
  const [isRefreshing, setRefreshing] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const refresh = useCallback(async () => {
    setRefreshing(true);
    try {
      const answer = await client.listFiles('gcodes');
      if (!alive.current) return;
      if (answer.success) {
        setFiles(answer.data);
        setError(null);
      } else setError(answer.error || 'Failed to load files');
    } catch (failure) {
      if (alive.current) setError(failure instanceof Error && failure.message ? failure.message : 'Failed to load files');
    } finally {
      if (alive.current) setRefreshing(false);
    }
  }, [client]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const load = useCallback(() => void refresh(), [refresh]);
  useRefreshOnEvents(ws, load, { events: ['notify_filelist_changed'], debounceMs: FILE_LIST_DEBOUNCE_MS, filter: isGcodesChange });

  const getMetadata = useCallback(
    async (filename: string) => {
      const answer = await client.getFileMetadata(filename);
      return answer.success ? answer.data : null;
    },
    [client],
  );

  const startPrint = useCallback(async (filename: string) => (await client.startPrint(filename)).success, [client]);

  const uploadFile = useCallback(
    async (file: File, { path, startAfterUpload, onProgress, onStartFailed }: UploadOptions = {}) => {
      const answer = await client.uploadFile(file, file.name, 'gcodes', path ?? undefined, onProgress ? ({ sent, total }) => onProgress(sent, total) : undefined);
      if (!answer.success) return false;
      await refresh();
      if (startAfterUpload) {
        const filename = path ? `${path}/${file.name}` : file.name;
        if (!(await startPrint(filename))) onStartFailed?.(filename);
      }
      return true;
    },
    [client, refresh, startPrint],
  );

  const deleteFile = useCallback(
    async (filename: string) => {
      const answer = await client.deleteFile(filename, 'gcodes');
      if (answer.success) setFiles((list) => list.filter((file) => file.filename !== filename));
      return answer.success;
    },
    [client],
  );

  const refreshing = useCallback(
    async (run: () => Promise<{ success: boolean }>) => {
      const answer = await run();
      if (answer.success) await refresh();
      return answer.success;
    },
    [refresh],
  );
  const createFolder = useCallback((path: string) => refreshing(() => client.createDirectory(path, 'gcodes')), [client, refreshing]);
  const deleteFolder = useCallback((path: string) => refreshing(() => client.deleteDirectory(path, 'gcodes')), [client, refreshing]);
  const renameFile = useCallback((from: string, to: string) => refreshing(() => client.moveFile(from, to, 'gcodes')), [client, refreshing]);

  const derived = useMemo(
    () => ({
      totalSize: files.reduce((sum, file) => sum + file.size, 0),
      sortedByDate: [...files].sort((a, b) => b.modified - a.modified),
      sortedByName: [...files].sort((a, b) => a.filename.localeCompare(b.filename)),
    }),
    [files],
  );

  return {
    files,
    isLoading: isRefreshing && files.length === 0,
    isRefreshing,
    error,
    ...derived,
    refresh,
    getMetadata,
    uploadFile,
    deleteFile,
    createFolder,
    deleteFolder,
    renameFile,
    startPrint,
    searchFiles: useCallback((query: string) => searchFiles(files, query), [files]),
  };
}

export type FilesApi = ReturnType<typeof useFiles>;
