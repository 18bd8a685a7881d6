// Saved labels of the signed-in account, read on opening and again after
// every "miravell-labels-changed"; older answers are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isBackendAvailable, listen } from '../framework';
import { failureText, labelFor as verdictFor, labelsApi, LABELS_CHANGED } from '../services/recordings/labelStore';
import type { Annotation } from '../services/recordings/review';

export function useSavedLabels(enabled = true) {
  const [annotations, setAnnotations] = useState<Annotation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const list = await labelsApi.list();
      if (mine !== generation.current) return;
      setAnnotations(list);
      setError(null);
    } catch (failure) {
      if (mine !== generation.current) return;
      setAnnotations(null);
      setError(failureText(failure));
    }
  }, []);

  useEffect(() => {
    if (!enabled) return;
    void reload();
    if (!isBackendAvailable()) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen(LABELS_CHANGED, () => void reload()).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [enabled, reload]);

  return { annotations, loaded: annotations !== null, error, reload };
}

/** Labels of the printer page the user is on. */
export function usePrinterLabels(printerId: string) {
  const inWindow = isBackendAvailable();
  const { annotations, loaded, error } = useSavedLabels(inWindow && printerId !== '');
  return {
    loaded,
    error,
    labelFor: (kind: string, recordingId: string, version: string) => (annotations ? verdictFor(annotations, printerId, kind, recordingId, version) : null),
  };
}
