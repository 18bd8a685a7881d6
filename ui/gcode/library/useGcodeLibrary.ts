// The library view shared by the production page and the print dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { httpStatusOf } from '../../services/hub/errors';
import { logger } from '../../framework/logger';
import { deleteLibraryFile, fetchLibrary, type LibraryFile } from '../../services/gcode/client';

export type LibraryView = { kind: 'loading' } | { kind: 'ready'; files: LibraryFile[]; usedBytes: number } | { kind: 'unavailable' } | { kind: 'forbidden' };

export type RemoveAnswer = 'ok' | 'in_use' | 'failed';

async function loadView(token: string | null): Promise<LibraryView> {
  // Signed out there is nobody the hub would list a library for.
  if (!token) return { kind: 'unavailable' };
  try {
    const reply = await fetchLibrary(token);
    return 'files' in reply ? { kind: 'ready', files: reply.files, usedBytes: reply.usedBytes } : { kind: 'unavailable' };
  } catch (error) {
    logger.warn('[library] список не прочитался:', error);
    return httpStatusOf(error) === 403 ? { kind: 'forbidden' } : { kind: 'unavailable' };
  }
}

export function useGcodeLibrary(token: string | null): { view: LibraryView; reload: () => Promise<void>; remove: (sha256: string) => Promise<RemoveAnswer> } {
  const [view, setView] = useState<LibraryView>({ kind: 'loading' });
  const viewRef = useRef(view);
  viewRef.current = view;
  // Answers of an older token, or after the view went away, are dropped.
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = generation.current;
    const next = await loadView(token);
    if (mine !== generation.current) return;
    setView((current) => (current.kind === 'ready' && next.kind === 'unavailable' ? current : next));
  }, [token]);

  useEffect(() => {
    // The counter itself, not a value read from it: leaving advances whatever it holds by then.
    const counter = generation;
    const mine = ++counter.current;
    setView({ kind: 'loading' });
    void loadView(token).then((next) => {
      if (mine === counter.current) setView(next);
    });
    return () => {
      counter.current++;
    };
  }, [token]);

  const remove = useCallback(
    async (sha256: string): Promise<RemoveAnswer> => {
      const before = viewRef.current;
      if (before.kind === 'ready') setView({ ...before, files: before.files.filter((file) => file.sha256 !== sha256) });
      try {
        await deleteLibraryFile(token, sha256);
        await reload();
        return 'ok';
      } catch (error) {
        logger.warn('[library] файл не удалился:', error);
        setView(before);
        return httpStatusOf(error) === 409 ? 'in_use' : 'failed';
      }
    },
    [token, reload],
  );

  return { view, reload, remove };
}
