// G-code files dropped anywhere on the window, or pasted, wait here until a
// page takes them; the route decides which page that is.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export const GCODE_EXTENSIONS = ['.gcode', '.gco', '.g'];

export const isGcodeName = (name: string) => {
  const lower = name.toLowerCase();
  return GCODE_EXTENSIONS.some((extension) => lower.endsWith(extension));
};

export type DropTarget = { kind: 'production' } | { kind: 'printer'; printerId: string; tab: string | null } | { kind: 'pick' };

/** Where files dropped on `path` go. */
export function dropTargetOf(path: string): DropTarget {
  if (path === '/production') return { kind: 'production' };
  const [, first, second, third] = path.split('/');
  if (first === 'printer' && second) return { kind: 'printer', printerId: second, tab: third || null };
  return { kind: 'pick' };
}

export interface FileDropValue {
  pendingFiles: readonly File[];
  isDragging: boolean;
  claimPending: () => File[];
  clearPending: () => void;
}

const NONE: readonly File[] = [];
const FileDropContext = createContext<FileDropValue | null>(null);

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
const acceptedOf = (files: FileList | null | undefined) => Array.from(files ?? []).filter((file) => isGcodeName(file.name));

export function FileDropProvider({ enabled = true, children }: { enabled?: boolean; children: ReactNode }) {
  const [pendingFiles, setPending] = useState<readonly File[]>(NONE);
  const [isDragging, setDragging] = useState(false);
  const depth = useRef(0);
  const pendingRef = useRef(pendingFiles);
  pendingRef.current = pendingFiles;

  const append = useCallback((files: File[]) => {
    if (files.length > 0) setPending((old) => [...old, ...files]);
  }, []);

  useEffect(() => {
    const onEnter = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth.current += 1;
      if (enabled) setDragging(true);
    };
    const onOver = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = enabled ? 'copy' : 'none';
    };
    const onLeave = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setDragging(false);
    };
    const onEnd = () => {
      depth.current = 0;
      setDragging(false);
    };
    const onDrop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      onEnd();
      if (enabled) append(acceptedOf(event.dataTransfer?.files));
    };
    const onPaste = (event: ClipboardEvent) => {
      if (!enabled) return;
      const files = acceptedOf(event.clipboardData?.files);
      if (files.length === 0) return;
      event.preventDefault();
      append(files);
    };
    const listeners = [
      ['dragenter', onEnter],
      ['dragover', onOver],
      ['dragleave', onLeave],
      ['dragend', onEnd],
      ['drop', onDrop],
      ['paste', onPaste],
    ] as const;
    for (const [name, listener] of listeners) window.addEventListener(name, listener as EventListener);
    return () => {
      for (const [name, listener] of listeners) window.removeEventListener(name, listener as EventListener);
    };
  }, [enabled, append]);

  useEffect(() => {
    if (!enabled) setDragging(false);
  }, [enabled]);

  const claimPending = useCallback(() => {
    const files = [...pendingRef.current];
    setPending(NONE);
    return files;
  }, []);
  const clearPending = useCallback(() => setPending(NONE), []);
  const value = useMemo(() => ({ pendingFiles, isDragging: isDragging && enabled, claimPending, clearPending }), [pendingFiles, isDragging, enabled, claimPending, clearPending]);
  return <FileDropContext.Provider value={value}>{children}</FileDropContext.Provider>;
}

export function useFileDrop(): FileDropValue {
  const value = useContext(FileDropContext);
  if (!value) throw new Error('useFileDrop must be used within FileDropProvider');
  return value;
}

/** As `useFileDrop`, but null outside the provider. */
export const useOptionalFileDrop = (): FileDropValue | null => useContext(FileDropContext);
